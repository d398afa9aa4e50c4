#pragma once

#include "ui/shell/page_models.h"

#include "state/provider_container.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;

namespace tarvel {

class DeepLinkScopeModel;
class SubscriptionHealthViewModel;
class SubscriptionsViewModel;

/// Gives the subscription views, which take no inputs (the home pill, the subscriptions screen,
/// the deep-link scope), their view models over the state graph the root attaches. A view's
/// model is a child of the view: it goes, and stops watching, when the view goes.
class SubscriptionsContext : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("ui/subscriptions/deep_link_scope_model.h")
    Q_MOC_INCLUDE("ui/subscriptions/subscription_health_view_model.h")
    Q_MOC_INCLUDE("ui/subscriptions/subscriptions_view_model.h")

    Q_PROPERTY(bool attached READ attached NOTIFY attachedChanged)

public:
    explicit SubscriptionsContext(QObject* parent = nullptr);
    ~SubscriptionsContext() override;

    /// The engine's SubscriptionsContext singleton, or null when the module is not registered.
    [[nodiscard]] static SubscriptionsContext* of(QQmlEngine& engine);

    /// Views made from now on watch `container`, which must outlive them (see detach).
    void attach(state::ProviderContainer& container);
    /// Ends every view's model; the views see null.
    void detach();
    [[nodiscard]] bool attached() const { return m_container != nullptr; }
    [[nodiscard]] state::ProviderContainer* container() const { return m_container; }

    /// A new view model owned by `view`; null while nothing is attached.
    Q_INVOKABLE tarvel::SubscriptionHealthViewModel* healthBadge(QQuickItem* view);
    Q_INVOKABLE tarvel::SubscriptionsViewModel* screen(QQuickItem* view);
    /// The deep-link handling of the application's root `scope`.
    Q_INVOKABLE tarvel::DeepLinkScopeModel* deepLinks(QQuickItem* scope);

signals:
    void attachedChanged();

private:
    template <typename T>
    T* make(QQuickItem* view);

    state::ProviderContainer* m_container = nullptr;
    PageModels m_made;
};

/// Attaches a container to the engine's SubscriptionsContext for its own lifetime.
class SubscriptionsContextBinding {
public:
    SubscriptionsContextBinding(QQmlEngine& engine, state::ProviderContainer& container);
    ~SubscriptionsContextBinding();
    SubscriptionsContextBinding(const SubscriptionsContextBinding&) = delete;
    SubscriptionsContextBinding& operator=(const SubscriptionsContextBinding&) = delete;

private:
    QPointer<SubscriptionsContext> m_context;
};

} // namespace tarvel
