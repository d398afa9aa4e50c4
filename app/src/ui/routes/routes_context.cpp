/*
 * Hands each routes page its view model, made through the base class's `make` for the page item
 * that asks. The context itself is found per QML engine, and attach gives it the container and the
 * actions.
 */
#include "ui/routes/routes_context.h"

#include "ui/routes/bypass_rules/bypass_view_model.h"
#include "ui/routes/connections/connections_view_model.h"
#include "ui/routes/excluded_apps/excluded_apps_view_model.h"
#include "ui/routes/logs/logs_view_model.h"

namespace tarvel {

RoutesContext::RoutesContext(QObject* parent) : PageContext(parent) {}

RoutesContext* RoutesContext::of(QQmlEngine& engine) {
    return appSingleton<RoutesContext>(engine, "RoutesContext");
}

void RoutesContext::attach(state::ProviderContainer& container, RoutesActions actions) {
    attachTo(container, m_actions, std::move(actions));
}

ConnectionsViewModel* RoutesContext::connections(QQuickItem* page) {
    // Of the four models only this one is given the actions that attach received.
    return make<ConnectionsViewModel>(page, m_actions);
}

LogsViewModel* RoutesContext::logs(QQuickItem* page) {
    return make<LogsViewModel>(page);
}

BypassViewModel* RoutesContext::bypass(QQuickItem* page) {
    return make<BypassViewModel>(page);
}

ExcludedAppsViewModel* RoutesContext::excludedApps(QQuickItem* page) {
    return make<ExcludedAppsViewModel>(page);
}

} // namespace tarvel
