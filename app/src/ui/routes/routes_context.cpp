#include "ui/routes/routes_context.h"

#include "ui/routes/bypass_view_model.h"
#include "ui/routes/connections_view_model.h"
#include "ui/routes/excluded_apps_view_model.h"
#include "ui/routes/logs_view_model.h"

#include <QQmlEngine>

namespace tarvel {

RoutesContext::RoutesContext(QObject* parent) : QObject(parent) {}

RoutesContext::~RoutesContext() {
    detach();
}

RoutesContext* RoutesContext::of(QQmlEngine& engine) {
    const int id = qmlTypeId("Tarvel.App", 1, 0, "RoutesContext");
    return id < 0 ? nullptr : engine.singletonInstance<RoutesContext*>(id);
}

void RoutesContext::attach(state::ProviderContainer& container, RoutesActions actions) {
    detach();
    m_container = &container;
    m_actions = std::move(actions);
    emit attachedChanged();
}

void RoutesContext::detach() {
    if (!m_container) {
        return;
    }
    // The views let go first (they see null), then the models and their subscriptions go.
    m_container = nullptr;
    m_actions = {};
    emit attachedChanged();
    m_made.deleteAll();
}

void RoutesContext::keep(QObject* model) {
    m_made.keep(model);
}

ConnectionsViewModel* RoutesContext::connections(QQuickItem* page) {
    if (!m_container || !page) {
        return nullptr;
    }
    auto* model = new ConnectionsViewModel(*m_container, m_actions, page);
    keep(model);
    return model;
}

LogsViewModel* RoutesContext::logs(QQuickItem* page) {
    if (!m_container || !page) {
        return nullptr;
    }
    auto* model = new LogsViewModel(*m_container, page);
    keep(model);
    return model;
}

BypassViewModel* RoutesContext::bypass(QQuickItem* page) {
    if (!m_container || !page) {
        return nullptr;
    }
    auto* model = new BypassViewModel(*m_container, page);
    keep(model);
    return model;
}

ExcludedAppsViewModel* RoutesContext::excludedApps(QQuickItem* page) {
    if (!m_container || !page) {
        return nullptr;
    }
    auto* model = new ExcludedAppsViewModel(*m_container, page);
    keep(model);
    return model;
}

RoutesContextBinding::RoutesContextBinding(QQmlEngine& engine, state::ProviderContainer& container,
                                           RoutesActions actions)
    : m_context(RoutesContext::of(engine)) {
    if (m_context) {
        m_context->attach(container, std::move(actions));
    }
}

RoutesContextBinding::~RoutesContextBinding() {
    if (m_context) {
        m_context->detach();
    }
}

} // namespace tarvel
