/*
 * Keeps the actions given at attach and hands that same set to each view model it makes, so attach
 * has to come before the first screen.
 */
#include "ui/settings/settings_context.h"

#include "ui/settings/settings_view_model.h"

namespace tarvel {

SettingsContext::SettingsContext(QObject* parent) : PageContext(parent) {}

SettingsContext* SettingsContext::of(QQmlEngine& engine) {
    return appSingleton<SettingsContext>(engine, "SettingsContext");
}

void SettingsContext::attach(state::ProviderContainer& container, SettingsActions actions) {
    attachTo(container, m_actions, std::move(actions));
}

SettingsViewModel* SettingsContext::screen(QQuickItem* screen) {
    return make<SettingsViewModel>(screen, m_actions);
}

} // namespace tarvel
