#pragma once

#include "ui/shell/page_models.h"

#include "state/provider_container.h"
#include "ui/routes/routes_actions.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;

namespace tarvel {

class BypassViewModel;
class ConnectionsViewModel;
class ExcludedAppsViewModel;
class LogsViewModel;

/// Gives the connections and logs pages, which take no inputs, their view models over the
/// state graph the root attaches. A page's view model is a child of the page: it goes, and stops
/// watching, when the page closes.
class RoutesContext : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("ui/routes/connections_view_model.h")
    Q_MOC_INCLUDE("ui/routes/logs_view_model.h")
    Q_MOC_INCLUDE("ui/routes/bypass_view_model.h")
    Q_MOC_INCLUDE("ui/routes/excluded_apps_view_model.h")

    Q_PROPERTY(bool attached READ attached NOTIFY attachedChanged)

public:
    explicit RoutesContext(QObject* parent = nullptr);
    ~RoutesContext() override;

    /// The engine's RoutesContext singleton, or null when the module is not registered.
    [[nodiscard]] static RoutesContext* of(QQmlEngine& engine);

    /// Pages made from now on watch `container`, which must outlive them (see detach).
    void attach(state::ProviderContainer& container, RoutesActions actions = {});
    /// Ends every page's view model; the pages see null.
    void detach();
    [[nodiscard]] bool attached() const { return m_container != nullptr; }

    /// A new view model owned by `page`; null while nothing is attached.
    Q_INVOKABLE tarvel::ConnectionsViewModel* connections(QQuickItem* page);
    Q_INVOKABLE tarvel::LogsViewModel* logs(QQuickItem* page);
    Q_INVOKABLE tarvel::BypassViewModel* bypass(QQuickItem* page);
    Q_INVOKABLE tarvel::ExcludedAppsViewModel* excludedApps(QQuickItem* page);

signals:
    void attachedChanged();

private:
    void keep(QObject* model);

    state::ProviderContainer* m_container = nullptr;
    RoutesActions m_actions;
    PageModels m_made;
};

/// Attaches a container to the engine's RoutesContext for its own lifetime.
class RoutesContextBinding {
public:
    RoutesContextBinding(QQmlEngine& engine, state::ProviderContainer& container, RoutesActions actions = {});
    ~RoutesContextBinding();
    RoutesContextBinding(const RoutesContextBinding&) = delete;
    RoutesContextBinding& operator=(const RoutesContextBinding&) = delete;

private:
    QPointer<RoutesContext> m_context;
};

} // namespace tarvel
