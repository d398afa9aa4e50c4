#include "ui/subscriptions/subscription_card_actions_binding.h"

#include "ui/subscriptions/subscription_card_actions_model.h"

#include <QQmlEngine>

namespace tarvel {

SubscriptionActionsContext::SubscriptionActionsContext(QObject* parent) : QObject(parent) {}

SubscriptionActionsContext::~SubscriptionActionsContext() {
    detach();
}

SubscriptionActionsContext* SubscriptionActionsContext::of(QQmlEngine& engine) {
    const int id = qmlTypeId("Tarvel.App", 1, 0, "SubscriptionActionsContext");
    return id < 0 ? nullptr : engine.singletonInstance<SubscriptionActionsContext*>(id);
}

void SubscriptionActionsContext::attach(state::ProviderContainer& container, SubscriptionActionSeams seams) {
    detach();
    m_container = &container;
    m_seams = std::move(seams);
    emit attachedChanged();
}

void SubscriptionActionsContext::detach() {
    if (!m_container) {
        return;
    }
    // The views let go first (they see null), then the models and their subscriptions go.
    m_container = nullptr;
    m_seams = {};
    emit attachedChanged();
    const auto made = std::exchange(m_made, {});
    for (const QPointer<SubscriptionCardActions>& model : made) {
        delete model.data();
    }
}

SubscriptionCardActions* SubscriptionActionsContext::actionsFor(QQuickItem* screen) {
    if (!m_container || !screen) {
        return nullptr;
    }
    for (auto it = m_made.begin(); it != m_made.end();) {
        it = it.value().isNull() ? m_made.erase(it) : std::next(it);
    }
    if (auto found = m_made.value(screen)) {
        return found;
    }
    auto* model = new SubscriptionCardActions(*m_container, m_seams, screen);
    // The screen owns it, not the script engine.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    m_made.insert(screen, model);
    return model;
}

SubscriptionActionsBinding::SubscriptionActionsBinding(QQmlEngine& engine, state::ProviderContainer& container,
                                                       SubscriptionActionSeams seams)
    : m_context(SubscriptionActionsContext::of(engine)) {
    if (m_context) {
        m_context->attach(container, std::move(seams));
    }
}

SubscriptionActionsBinding::~SubscriptionActionsBinding() {
    if (m_context) {
        m_context->detach();
    }
}

} // namespace tarvel
