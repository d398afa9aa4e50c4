/*
 * Delegates to the page-context base: `of` finds the singleton in an engine, and `servers` makes a
 * view model for a page and subscription.
 */
#include "ui/servers/servers_context.h"

#include "ui/servers/servers_view_model.h"

namespace tarvel {

ServersContext::ServersContext(QObject* parent) : PageContext(parent) {}

ServersContext* ServersContext::of(QQmlEngine& engine) {
    return appSingleton<ServersContext>(engine, "ServersContext");
}

ServersViewModel* ServersContext::servers(QQuickItem* page, const QString& profileId) {
    return make<ServersViewModel>(page, profileId);
}

} // namespace tarvel
