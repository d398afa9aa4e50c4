#pragma once

#include "ui/shell/page_context.h"

#include "ui/routes/routes_actions.h"

#include <QtQml/qqmlregistration.h>

namespace tarvel {

class BypassViewModel;
class ConnectionsViewModel;
class ExcludedAppsViewModel;
class LogsViewModel;

/// Gives the connections and logs pages, which take no inputs, their view models over the
/// state graph the root attaches. A page's view model is a child of the page: it goes, and stops
/// watching, when the page closes.
class RoutesContext : public tarvel::PageContext {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("ui/routes/connections/connections_view_model.h")
    Q_MOC_INCLUDE("ui/routes/logs/logs_view_model.h")
    Q_MOC_INCLUDE("ui/routes/bypass_rules/bypass_view_model.h")
    Q_MOC_INCLUDE("ui/routes/excluded_apps/excluded_apps_view_model.h")

public:
    explicit RoutesContext(QObject* parent = nullptr);

    /// The engine's RoutesContext singleton, or null when the module is not registered.
    [[nodiscard]] static RoutesContext* of(QQmlEngine& engine);

    /// Pages made from now on watch `container`, which must outlive them (see detach).
    void attach(state::ProviderContainer& container, RoutesActions actions = {});

    /// A new view model owned by `page`; null while nothing is attached.
    Q_INVOKABLE tarvel::ConnectionsViewModel* connections(QQuickItem* page);
    Q_INVOKABLE tarvel::LogsViewModel* logs(QQuickItem* page);
    Q_INVOKABLE tarvel::BypassViewModel* bypass(QQuickItem* page);
    Q_INVOKABLE tarvel::ExcludedAppsViewModel* excludedApps(QQuickItem* page);

private:
    void released() override { m_actions = {}; }

    RoutesActions m_actions;
};

class RoutesContextBinding : public ContextBinding<RoutesContext> {
    using ContextBinding::ContextBinding;
};

} // namespace tarvel
