/*
 * Gives each screen a single actions object, made on the first request and found again by the
 * screen's pointer. attach has to come first, as it supplies the container and the seams that
 * models are made with; released drops the seams and the remembered models.
 */
#include "ui/subscriptions/subscription_card_actions_binding.h"

#include "ui/subscriptions/subscription_card_actions_model.h"

namespace tarvel {

SubscriptionActionsContext::SubscriptionActionsContext(QObject* parent) : PageContext(parent) {}

SubscriptionActionsContext* SubscriptionActionsContext::of(QQmlEngine& engine) {
    return appSingleton<SubscriptionActionsContext>(engine, "SubscriptionActionsContext");
}

void SubscriptionActionsContext::attach(state::ProviderContainer& container, SubscriptionActionSeams seams) {
    attachTo(container, m_seams, std::move(seams));
}

void SubscriptionActionsContext::released() {
    m_seams = {};
    m_byScreen.clear();
}

SubscriptionCardActions* SubscriptionActionsContext::actionsFor(QQuickItem* screen) {
    // A model goes with its screen and leaves a null pointer behind. Such entries are swept first,
    // or they would pile up as screens come and go.
    m_byScreen.removeIf([](const auto& made) { return made.value().isNull(); });
    if (auto found = m_byScreen.value(screen)) {
        return found;
    }
    auto* model = make<SubscriptionCardActions>(screen, m_seams);
    // A null result is not remembered, so a later request tries again.
    if (model) {
        m_byScreen.insert(screen, model);
    }
    return model;
}

} // namespace tarvel
