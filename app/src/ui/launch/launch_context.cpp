#include "ui/launch/launch_context.h"

#include "data/subscriptions/subscription_providers.h"
#include "ui/launch/onboarding_view_model.h"

namespace tarvel {

LaunchContext::LaunchContext(QObject* parent) : PageContext(parent) {}

LaunchContext* LaunchContext::of(QQmlEngine& engine) {
    return appSingleton<LaunchContext>(engine, "LaunchContext");
}

void LaunchContext::attach(state::ProviderContainer& container, WelcomeActions actions) {
    attachTo(container, m_actions, std::move(actions));
}

OnboardingViewModel* LaunchContext::onboarding(QQuickItem* screen) {
    return make<OnboardingViewModel>(screen, m_actions);
}

void LaunchContext::retryProfiles() {
    // Nothing is read or written here: the new repository reads the file (and its backup) again.
    if (container()) {
        container()->invalidate(subscriptionRepositoryProvider);
    }
}

} // namespace tarvel
