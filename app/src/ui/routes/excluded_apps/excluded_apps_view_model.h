#pragma once

#include "platform/app_icons.h"
#include "platform/installed_apps.h"
#include "state/view_model.h"
#include "ui/routes/excluded_apps/excluded_apps_list_model.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace tarvel {

class AppLocalizations;
class RoutingModeViewModel;

/// The excluded-apps page: the installed applications (read once per visit), the ones picked
/// when the page opened first (that set stays for the visit, so rows never jump between the
/// sections), search, system applications on demand, and changes through editExclusions.
class ExcludedAppsViewModel : public state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by RoutesContext")
    Q_MOC_INCLUDE("ui/routing/routing_mode_view_model.h")

    Q_PROPERTY(tarvel::RoutingModeViewModel* routing READ routing CONSTANT)
    Q_PROPERTY(tarvel::ExcludedAppsListModel* entries READ entries CONSTANT)
    /// The installed applications have not arrived yet.
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    /// The host gave no application at all.
    Q_PROPERTY(bool noApps READ noApps NOTIFY changed)
    /// Some installed application is a system one.
    Q_PROPERTY(bool systemRowShown READ systemRowShown NOTIFY changed)
    Q_PROPERTY(bool showSystem READ showSystem WRITE setShowSystem NOTIFY changed)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    /// The excluded list is not empty.
    Q_PROPERTY(bool clearShown READ clearShown NOTIFY changed)
    /// Exclusion works by rules here, so the routing mode matters.
    Q_PROPERTY(bool noticeShown READ noticeShown NOTIFY changed)
    /// Bumped when the icon reader changes, so the icons ask again.
    Q_PROPERTY(int iconGeneration READ iconGeneration NOTIFY iconReaderChanged)

public:
    /// A model for `view`, which owns it; its actions report to that view.
    explicit ExcludedAppsViewModel(state::ProviderContainer& container, QQuickItem* view = nullptr);
    ~ExcludedAppsViewModel() override;

    [[nodiscard]] RoutingModeViewModel* routing() const { return m_routing; }
    [[nodiscard]] ExcludedAppsListModel* entries() { return &m_entries; }
    [[nodiscard]] bool loading() const { return !m_apps.has_value(); }
    [[nodiscard]] bool noApps() const { return m_apps && m_apps->isEmpty(); }
    [[nodiscard]] bool systemRowShown() const;
    [[nodiscard]] bool showSystem() const { return m_showSystem; }
    void setShowSystem(bool on);
    [[nodiscard]] QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    [[nodiscard]] bool clearShown() const { return !m_excluded.isEmpty(); }
    [[nodiscard]] bool noticeShown() const { return m_noticeShown; }
    [[nodiscard]] int iconGeneration() const { return m_iconGeneration; }
    [[nodiscard]] const std::shared_ptr<AppIconReader>& iconReader() const { return m_iconReader; }
    [[nodiscard]] const std::optional<QSet<QString>>& picked() const { return m_picked; }

    /// The row's checkbox: exclude or include the application.
    Q_INVOKABLE void setExcluded(const QString& identifier, bool excluded);
    /// Empties the list at once, without asking.
    Q_INVOKABLE void clear();

signals:
    void changed();
    void searchTextChanged();
    void iconReaderChanged();

private:
    static QCoro::Task<void> readApps(QPointer<ExcludedAppsViewModel> self, std::shared_ptr<InstalledAppsReader> reader);
    void rebuild();
    [[nodiscard]] const AppLocalizations& texts() const;

    QPointer<QQuickItem> m_view;
    RoutingModeViewModel* m_routing = nullptr;
    ExcludedAppsListModel m_entries;
    const AppLocalizations* m_texts = nullptr;
    std::optional<QList<InstalledApp>> m_apps;
    QStringList m_excluded;
    std::optional<QSet<QString>> m_picked;
    std::shared_ptr<AppIconReader> m_iconReader;
    int m_iconGeneration = 0;
    QString m_searchText;
    bool m_showSystem = false;
    bool m_noticeShown = false;
    bool m_ready = false;
};

} // namespace tarvel
