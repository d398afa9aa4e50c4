#include "ui/launch/launch_context.h"

#include "data/subscription_providers.h"
#include "ui/launch/onboarding_view_model.h"

#include <QQmlEngine>

namespace tarvel {

LaunchContext::LaunchContext(QObject* parent) : QObject(parent) {}

LaunchContext::~LaunchContext() {
    detach();
}

LaunchContext* LaunchContext::of(QQmlEngine& engine) {
    const int id = qmlTypeId("Tarvel.App", 1, 0, "LaunchContext");
    return id < 0 ? nullptr : engine.singletonInstance<LaunchContext*>(id);
}

void LaunchContext::attach(state::ProviderContainer& container, WelcomeActions actions) {
    detach();
    m_container = &container;
    m_actions = std::move(actions);
    emit attachedChanged();
}

void LaunchContext::detach() {
    if (!m_container) {
        return;
    }
    m_container = nullptr;
    m_actions = {};
    emit attachedChanged();
    m_made.deleteAll();
}

OnboardingViewModel* LaunchContext::onboarding(QQuickItem* screen) {
    if (!m_container || !screen) {
        return nullptr;
    }
    auto* model = new OnboardingViewModel(*m_container, m_actions, screen);
    m_made.keep(model);
    return model;
}

void LaunchContext::retryProfiles() {
    // Nothing is read or written here: the new repository reads the file (and its backup) again.
    if (m_container) {
        m_container->invalidate(subscriptionRepositoryProvider);
    }
}

LaunchContextBinding::LaunchContextBinding(QQmlEngine& engine, state::ProviderContainer& container,
                                           WelcomeActions actions)
    : m_context(LaunchContext::of(engine)) {
    if (m_context) {
        m_context->attach(container, std::move(actions));
    }
}

LaunchContextBinding::~LaunchContextBinding() {
    if (m_context) {
        m_context->detach();
    }
}

} // namespace tarvel
