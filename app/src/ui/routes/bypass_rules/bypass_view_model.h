#pragma once

#include "bypass/bypass_rule.h"
#include "state/view_model.h"
#include "ui/routes/bypass_rules/bypass_popup_context.h"
#include "ui/routes/bypass_rules/bypass_rule_list_model.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace tarvel {

class AppLocalizations;
class BypassAddAsTypeViewModel;
class BypassPasteViewModel;
class ItemActionContext;
class RoutingModeViewModel;

/// The bypass-rules page: the stored rules (searchable from 9 on), the add field, and in the
/// advanced view the paste sheet, the add-as-type dialog and clearing. Every change goes through
/// editExclusions; the list follows what the notifier published.
class BypassViewModel : public state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by RoutesContext")
    Q_MOC_INCLUDE("ui/routing/routing_mode_view_model.h")
    Q_MOC_INCLUDE("ui/routes/bypass_rules/bypass_paste_view_model.h")
    Q_MOC_INCLUDE("ui/routes/bypass_rules/bypass_add_as_type_view_model.h")

    Q_PROPERTY(tarvel::RoutingModeViewModel* routing READ routing CONSTANT)
    Q_PROPERTY(tarvel::BypassRuleListModel* rows READ rows CONSTANT)
    /// The menu, the kind labels and the paste button.
    Q_PROPERTY(bool advanced READ advanced NOTIFY changed)
    /// No rule stored (also while the list loads or failed to).
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(bool searchShown READ searchShown NOTIFY changed)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    /// "Addresses: N", with " · M off" while some are off; over the whole list.
    Q_PROPERTY(QString countLine READ countLine NOTIFY changed)
    Q_PROPERTY(QString addText READ addText WRITE setAddText NOTIFY addTextChanged)
    Q_PROPERTY(bool adding READ adding NOTIFY changed)

public:
    /// More rules than this show the search field.
    static constexpr int kSearchThreshold = 8;

    /// A model for `view`, which owns it; its actions report to that view.
    explicit BypassViewModel(state::ProviderContainer& container, QQuickItem* view = nullptr);
    ~BypassViewModel() override;

    [[nodiscard]] RoutingModeViewModel* routing() const { return m_routing; }
    [[nodiscard]] BypassRuleListModel* rows() { return &m_rows; }
    [[nodiscard]] bool advanced() const { return m_advanced; }
    [[nodiscard]] bool empty() const { return m_rules.isEmpty(); }
    [[nodiscard]] bool searchShown() const { return m_rules.size() > kSearchThreshold; }
    [[nodiscard]] QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    [[nodiscard]] QString countLine() const;
    [[nodiscard]] QString addText() const { return m_addText; }
    void setAddText(const QString& text);
    [[nodiscard]] bool adding() const { return m_adding; }

    /// Adds what the add field holds.
    Q_INVOKABLE void submitAdd();
    Q_INVOKABLE void toggle(const QString& key, bool enabled);
    Q_INVOKABLE void remove(const QString& key);
    /// Asks with `confirmation` (a dialog answering true or false), then clears.
    Q_INVOKABLE void clearAll(QObject* confirmation);
    /// Opens `sheet` (a PasteListSheet) with its model and reports what it added.
    Q_INVOKABLE void pasteList(QObject* sheet);
    /// Opens `dialog` (an AddAsTypeDialog) with its model and reports what it added.
    Q_INVOKABLE void addAsType(QObject* dialog);

    /// The screen's save: BypassRulesNotifier.addAll, answering how many were new.
    [[nodiscard]] BypassSaveOperation saveOperation() const;

signals:
    void changed();
    void searchTextChanged();
    void addTextChanged();

private:
    static QCoro::Task<void> runSubmit(QPointer<BypassViewModel> self, QString text);
    static QCoro::Task<void> runClear(QPointer<BypassViewModel> self, QPointer<QObject> confirmation);
    static QCoro::Task<void> runPopup(QPointer<BypassViewModel> self, QPointer<QObject> popup);
    [[nodiscard]] std::shared_ptr<ItemActionContext> actionContext() const;
    void rebuild();
    void setAdding(bool adding);
    [[nodiscard]] const AppLocalizations& texts() const;

    QPointer<QQuickItem> m_view;
    RoutingModeViewModel* m_routing = nullptr;
    BypassRuleListModel m_rows;
    const AppLocalizations* m_texts = nullptr;
    QList<BypassRule> m_rules;
    bool m_advanced = false;
    QString m_searchText;
    QString m_addText;
    bool m_adding = false;
    bool m_ready = false;
};

} // namespace tarvel
