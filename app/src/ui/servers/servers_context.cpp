#include "ui/servers/servers_context.h"

#include "ui/servers/servers_view_model.h"

#include <QQmlEngine>

namespace tarvel {

ServersContext::ServersContext(QObject* parent) : QObject(parent) {}

ServersContext::~ServersContext() {
    detach();
}

ServersContext* ServersContext::of(QQmlEngine& engine) {
    const int id = qmlTypeId("Tarvel.App", 1, 0, "ServersContext");
    return id < 0 ? nullptr : engine.singletonInstance<ServersContext*>(id);
}

void ServersContext::attach(state::ProviderContainer& container) {
    detach();
    m_container = &container;
    emit attachedChanged();
}

void ServersContext::detach() {
    if (!m_container) {
        return;
    }
    // The views let go first (they see null), then the models and their subscriptions go.
    m_container = nullptr;
    emit attachedChanged();
    m_made.deleteAll();
}

ServersViewModel* ServersContext::servers(QQuickItem* page, const QString& profileId) {
    if (!m_container || !page) {
        return nullptr;
    }
    auto* model = new ServersViewModel(*m_container, profileId, page);
    m_made.keep(model);
    return model;
}

ServersContextBinding::ServersContextBinding(QQmlEngine& engine, state::ProviderContainer& container)
    : m_context(ServersContext::of(engine)) {
    if (m_context) {
        m_context->attach(container);
    }
}

ServersContextBinding::~ServersContextBinding() {
    if (m_context) {
        m_context->detach();
    }
}

} // namespace tarvel
