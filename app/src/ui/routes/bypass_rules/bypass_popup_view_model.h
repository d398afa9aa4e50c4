#pragma once

#include "bypass/bypass_rule.h"
#include "state/view_model.h"
#include "ui/routes/bypass_rules/bypass_popup_context.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tarvel {

class AppLocalizations;

/// What the paste sheet and the add-as-type dialog share: the screen's save, the saving flag and
/// the inline failure. A save closes the view with the number added; a failed save keeps it open
/// with its input and says so inside it. Closing the view while a save runs lets the save finish
/// in the notifier and reports nothing.
class BypassPopupViewModel : public state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by BypassViewModel")

    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    /// The inline failure line; empty while there is none.
    Q_PROPERTY(QString failureText READ failureText NOTIFY changed)

public:
    /// `view` is the popup (with `opened`, `outcome` and close()) that this model serves.
    BypassPopupViewModel(state::ProviderContainer& container, BypassSaveOperation save, QObject* view,
                         QObject* parent = nullptr);
    ~BypassPopupViewModel() override;

    [[nodiscard]] bool saving() const { return m_saving; }
    [[nodiscard]] QString failureText() const { return m_failure.value_or(QString()); }

signals:
    void changed();

protected:
    [[nodiscard]] const AppLocalizations& texts() const;
    void setFailure(std::optional<QString> text);
    /// Saves `rules` through the screen's save (nothing while a save runs).
    void startSave(QList<BypassRule> rules);
    /// Called when the saving flag or the failure changes.
    virtual void refresh() {}

private:
    static QCoro::Task<void> runSave(QPointer<BypassPopupViewModel> self, QList<BypassRule> rules);
    void setSaving(bool saving);

    BypassSaveOperation m_save;
    QPointer<QObject> m_view;
    const AppLocalizations* m_texts = nullptr;
    bool m_saving = false;
    std::optional<QString> m_failure;
};

} // namespace tarvel
