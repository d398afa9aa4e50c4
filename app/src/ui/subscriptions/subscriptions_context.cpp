#include "ui/subscriptions/subscriptions_context.h"

#include "ui/subscriptions/deep_link_scope_model.h"
#include "ui/subscriptions/subscription_health_view_model.h"
#include "ui/subscriptions/subscriptions_view_model.h"

#include <QQmlEngine>

namespace tarvel {

SubscriptionsContext::SubscriptionsContext(QObject* parent) : QObject(parent) {}

SubscriptionsContext::~SubscriptionsContext() {
    detach();
}

SubscriptionsContext* SubscriptionsContext::of(QQmlEngine& engine) {
    const int id = qmlTypeId("Tarvel.App", 1, 0, "SubscriptionsContext");
    return id < 0 ? nullptr : engine.singletonInstance<SubscriptionsContext*>(id);
}

void SubscriptionsContext::attach(state::ProviderContainer& container) {
    detach();
    m_container = &container;
    emit attachedChanged();
}

void SubscriptionsContext::detach() {
    if (!m_container) {
        return;
    }
    // The views let go first (they see null), then the models and their subscriptions go.
    m_container = nullptr;
    emit attachedChanged();
    m_made.deleteAll();
}

template <typename T>
T* SubscriptionsContext::make(QQuickItem* view) {
    if (!m_container || !view) {
        return nullptr;
    }
    auto* model = new T(*m_container, view);
    // The view owns it, not the script engine.
    m_made.keep(model);
    return model;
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

SubscriptionsContextBinding::SubscriptionsContextBinding(QQmlEngine& engine, state::ProviderContainer& container)
    : m_context(SubscriptionsContext::of(engine)) {
    if (m_context) {
        m_context->attach(container);
    }
}

SubscriptionsContextBinding::~SubscriptionsContextBinding() {
    if (m_context) {
        m_context->detach();
    }
}

} // namespace tarvel
