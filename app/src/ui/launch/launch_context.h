#pragma once

#include "ui/shell/page_context.h"

#include "ui/launch/welcome_actions.h"

#include <QtQml/qqmlregistration.h>

namespace tarvel {

class OnboardingViewModel;

/// Gives the launch screens, which take no inputs, their view models and actions over the state
/// graph the root attaches. A screen's view model is a child of the screen.
class LaunchContext : public tarvel::PageContext {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("ui/launch/onboarding_view_model.h")

public:
    explicit LaunchContext(QObject* parent = nullptr);

    /// The engine's LaunchContext singleton, or null when the module is not registered.
    [[nodiscard]] static LaunchContext* of(QQmlEngine& engine);

    /// Screens made from now on use `container`, which must outlive them (see detach).
    void attach(state::ProviderContainer& container, WelcomeActions actions);

    /// A new welcome-screen view model owned by `screen`; null while nothing is attached.
    Q_INVOKABLE tarvel::OnboardingViewModel* onboarding(QQuickItem* screen);
    /// Retry of the unreadable-subscriptions screen: a new repository reads the file again.
    Q_INVOKABLE void retryProfiles();

private:
    void released() override { m_actions = {}; }

    WelcomeActions m_actions;
};

class LaunchContextBinding : public ContextBinding<LaunchContext> {
    using ContextBinding::ContextBinding;
};

} // namespace tarvel
