/*
 * Creates the subscription views' models on request, each through the base class's make with the
 * calling item as its view. Attach comes first: until a container is attached, the three factory
 * methods return null, so callers have to handle that.
 */
#include "ui/subscriptions/subscriptions_context.h"

#include "ui/subscriptions/deep_link_scope_model.h"
#include "ui/subscriptions/subscription_health_view_model.h"
#include "ui/subscriptions/subscriptions_view_model.h"

namespace tarvel {

SubscriptionsContext::SubscriptionsContext(QObject* parent) : PageContext(parent) {}

SubscriptionsContext* SubscriptionsContext::of(QQmlEngine& engine) {
    return appSingleton<SubscriptionsContext>(engine, "SubscriptionsContext");
}

SubscriptionHealthViewModel* SubscriptionsContext::healthBadge(QQuickItem* view) {
    return make<SubscriptionHealthViewModel>(view);
}

SubscriptionsViewModel* SubscriptionsContext::screen(QQuickItem* view) {
    return make<SubscriptionsViewModel>(view);
}

DeepLinkScopeModel* SubscriptionsContext::deepLinks(QQuickItem* scope) {
    return make<DeepLinkScopeModel>(scope);
}

} // namespace tarvel
