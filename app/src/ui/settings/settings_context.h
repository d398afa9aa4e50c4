#pragma once

#include "ui/shell/page_context.h"

#include "ui/settings/settings_actions.h"

#include <QtQml/qqmlregistration.h>

namespace tarvel {

class SettingsViewModel;

/// Gives the settings screen, which takes no inputs, its view model over the state graph the
/// shell attaches. The view model is a child of the screen: it goes, and stops watching, with it.
class SettingsContext : public tarvel::PageContext {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("ui/settings/settings_view_model.h")

public:
    explicit SettingsContext(QObject* parent = nullptr);

    /// The engine's SettingsContext singleton, or null when the module is not registered.
    [[nodiscard]] static SettingsContext* of(QQmlEngine& engine);

    /// Screens made from now on watch `container`, which must outlive them (see detach).
    void attach(state::ProviderContainer& container, SettingsActions actions = defaultSettingsActions());

    /// A new view model owned by `screen`; null while nothing is attached.
    Q_INVOKABLE tarvel::SettingsViewModel* screen(QQuickItem* screen);

private:
    void released() override { m_actions = {}; }

    SettingsActions m_actions;
};

class SettingsContextBinding : public ContextBinding<SettingsContext> {
    using ContextBinding::ContextBinding;
};

} // namespace tarvel
