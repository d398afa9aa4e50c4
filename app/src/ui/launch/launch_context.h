#pragma once

#include "ui/shell/page_models.h"

#include "state/provider_container.h"
#include "ui/launch/welcome_actions.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;

namespace tarvel {

class OnboardingViewModel;

/// Gives the launch screens, which take no inputs, their view models and actions over the state
/// graph the root attaches. A screen's view model is a child of the screen.
class LaunchContext : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("ui/launch/onboarding_view_model.h")

    Q_PROPERTY(bool attached READ attached NOTIFY attachedChanged)

public:
    explicit LaunchContext(QObject* parent = nullptr);
    ~LaunchContext() override;

    /// The engine's LaunchContext singleton, or null when the module is not registered.
    [[nodiscard]] static LaunchContext* of(QQmlEngine& engine);

    /// Screens made from now on use `container`, which must outlive them (see detach).
    void attach(state::ProviderContainer& container, WelcomeActions actions);
    /// Ends every screen's view model; the screens see null.
    void detach();
    [[nodiscard]] bool attached() const { return m_container != nullptr; }

    /// A new welcome-screen view model owned by `screen`; null while nothing is attached.
    Q_INVOKABLE tarvel::OnboardingViewModel* onboarding(QQuickItem* screen);
    /// Retry of the unreadable-subscriptions screen: a new repository reads the file again.
    Q_INVOKABLE void retryProfiles();

signals:
    void attachedChanged();

private:
    state::ProviderContainer* m_container = nullptr;
    WelcomeActions m_actions;
    PageModels m_made;
};

/// Attaches a container to the engine's LaunchContext for its own lifetime.
class LaunchContextBinding {
public:
    LaunchContextBinding(QQmlEngine& engine, state::ProviderContainer& container, WelcomeActions actions);
    ~LaunchContextBinding();
    LaunchContextBinding(const LaunchContextBinding&) = delete;
    LaunchContextBinding& operator=(const LaunchContextBinding&) = delete;

private:
    QPointer<LaunchContext> m_context;
};

} // namespace tarvel
