#pragma once

#include "ui/shell/page_context.h"

#include <QtQml/qqmlregistration.h>

namespace tarvel {

class DeepLinkScopeModel;
class SubscriptionHealthViewModel;
class SubscriptionsViewModel;

/// Gives the subscription views, which take no inputs (the home pill, the subscriptions screen,
/// the deep-link scope), their view models over the state graph the root attaches. A view's
/// model is a child of the view: it goes, and stops watching, when the view goes.
class SubscriptionsContext : public tarvel::PageContext {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("ui/subscriptions/deep_link_scope_model.h")
    Q_MOC_INCLUDE("ui/subscriptions/subscription_health_view_model.h")
    Q_MOC_INCLUDE("ui/subscriptions/subscriptions_view_model.h")

public:
    explicit SubscriptionsContext(QObject* parent = nullptr);

    /// The engine's SubscriptionsContext singleton, or null when the module is not registered.
    [[nodiscard]] static SubscriptionsContext* of(QQmlEngine& engine);

    /// Views made from now on watch `container`, which must outlive them (see detach).
    void attach(state::ProviderContainer& container) { attachTo(container); }

    /// A new view model owned by `view`; null while nothing is attached.
    Q_INVOKABLE tarvel::SubscriptionHealthViewModel* healthBadge(QQuickItem* view);
    Q_INVOKABLE tarvel::SubscriptionsViewModel* screen(QQuickItem* view);
    /// The deep-link handling of the application's root `scope`.
    Q_INVOKABLE tarvel::DeepLinkScopeModel* deepLinks(QQuickItem* scope);
};

class SubscriptionsContextBinding : public ContextBinding<SubscriptionsContext> {
    using ContextBinding::ContextBinding;
};

} // namespace tarvel
