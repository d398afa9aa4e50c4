#include "ui/settings/settings_context.h"

#include "ui/settings/settings_view_model.h"

#include <QQmlEngine>

namespace tarvel {

SettingsContext::SettingsContext(QObject* parent) : QObject(parent) {}

SettingsContext::~SettingsContext() {
    detach();
}

SettingsContext* SettingsContext::of(QQmlEngine& engine) {
    const int id = qmlTypeId("Tarvel.App", 1, 0, "SettingsContext");
    return id < 0 ? nullptr : engine.singletonInstance<SettingsContext*>(id);
}

void SettingsContext::attach(state::ProviderContainer& container, SettingsActions actions) {
    detach();
    m_container = &container;
    m_actions = std::move(actions);
    emit attachedChanged();
}

void SettingsContext::detach() {
    if (!m_container) {
        return;
    }
    // The views let go first (they see null), then the models and their subscriptions go.
    m_container = nullptr;
    m_actions = {};
    emit attachedChanged();
    m_made.deleteAll();
}

SettingsViewModel* SettingsContext::screen(QQuickItem* screen) {
    if (!m_container || !screen) {
        return nullptr;
    }
    auto* model = new SettingsViewModel(*m_container, m_actions, screen);
    m_made.keep(model);
    return model;
}

SettingsContextBinding::SettingsContextBinding(QQmlEngine& engine, state::ProviderContainer& container,
                                               SettingsActions actions)
    : m_context(SettingsContext::of(engine)) {
    if (m_context) {
        m_context->attach(container, std::move(actions));
    }
}

SettingsContextBinding::~SettingsContextBinding() {
    if (m_context) {
        m_context->detach();
    }
}

} // namespace tarvel
