#pragma once

#include "ui/shell/page_context.h"

#include "ui/subscriptions/subscription_card_actions_context.h"

#include <QHash>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

class SubscriptionCardActions;

/// Gives the subscriptions screen its actions over the state graph the root attaches: one
/// `SubscriptionCardActions` per screen, a child of the screen, so it goes (and stops watching)
/// with it. The screen's controls ask with the screen they sit on.
class SubscriptionActionsContext : public tarvel::PageContext {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("ui/subscriptions/subscription_card_actions_model.h")

public:
    explicit SubscriptionActionsContext(QObject* parent = nullptr);

    /// The engine's singleton, or null when the module is not registered.
    [[nodiscard]] static SubscriptionActionsContext* of(QQmlEngine& engine);

    /// Screens asking from now on act on `container`, which must outlive them (see detach).
    void attach(state::ProviderContainer& container, SubscriptionActionSeams seams = {});

    /// The actions of `screen` (the same object for every control of one screen); null while
    /// nothing is attached.
    Q_INVOKABLE tarvel::SubscriptionCardActions* actionsFor(QQuickItem* screen);

private:
    void released() override;

    SubscriptionActionSeams m_seams;
    QHash<QQuickItem*, QPointer<SubscriptionCardActions>> m_byScreen;
};

class SubscriptionActionsBinding : public ContextBinding<SubscriptionActionsContext> {
    using ContextBinding::ContextBinding;
};

} // namespace tarvel
