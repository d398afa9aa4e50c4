#pragma once

#include "state/provider_container.h"
#include "ui/subscriptions/subscription_card_actions_context.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;

namespace tarvel {

class SubscriptionCardActions;

/// Gives the subscriptions screen its actions over the state graph the root attaches: one
/// `SubscriptionCardActions` per screen, a child of the screen, so it goes (and stops watching)
/// with it. The screen's controls ask with the screen they sit on.
class SubscriptionActionsContext : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("ui/subscriptions/subscription_card_actions_model.h")

    Q_PROPERTY(bool attached READ attached NOTIFY attachedChanged)

public:
    explicit SubscriptionActionsContext(QObject* parent = nullptr);
    ~SubscriptionActionsContext() override;

    /// The engine's singleton, or null when the module is not registered.
    [[nodiscard]] static SubscriptionActionsContext* of(QQmlEngine& engine);

    /// Screens asking from now on act on `container`, which must outlive them (see detach).
    void attach(state::ProviderContainer& container, SubscriptionActionSeams seams = {});
    /// Ends every screen's actions; the views see null.
    void detach();
    [[nodiscard]] bool attached() const { return m_container != nullptr; }

    /// The actions of `screen` (the same object for every control of one screen); null while
    /// nothing is attached.
    Q_INVOKABLE tarvel::SubscriptionCardActions* actionsFor(QQuickItem* screen);

signals:
    void attachedChanged();

private:
    state::ProviderContainer* m_container = nullptr;
    SubscriptionActionSeams m_seams;
    QHash<QQuickItem*, QPointer<SubscriptionCardActions>> m_made;
};

/// Attaches a container to the engine's SubscriptionActionsContext for its own lifetime.
class SubscriptionActionsBinding {
public:
    SubscriptionActionsBinding(QQmlEngine& engine, state::ProviderContainer& container,
                               SubscriptionActionSeams seams = {});
    ~SubscriptionActionsBinding();
    SubscriptionActionsBinding(const SubscriptionActionsBinding&) = delete;
    SubscriptionActionsBinding& operator=(const SubscriptionActionsBinding&) = delete;

private:
    QPointer<SubscriptionActionsContext> m_context;
};

} // namespace tarvel
