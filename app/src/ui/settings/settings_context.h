#pragma once

#include "ui/shell/page_models.h"

#include "state/provider_container.h"
#include "ui/settings/settings_actions.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;

namespace tarvel {

class SettingsViewModel;

/// Gives the settings screen, which takes no inputs, its view model over the state graph the
/// shell attaches. The view model is a child of the screen: it goes, and stops watching, with it.
class SettingsContext : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("ui/settings/settings_view_model.h")

    Q_PROPERTY(bool attached READ attached NOTIFY attachedChanged)

public:
    explicit SettingsContext(QObject* parent = nullptr);
    ~SettingsContext() override;

    /// The engine's SettingsContext singleton, or null when the module is not registered.
    [[nodiscard]] static SettingsContext* of(QQmlEngine& engine);

    /// Screens made from now on watch `container`, which must outlive them (see detach).
    void attach(state::ProviderContainer& container, SettingsActions actions = defaultSettingsActions());
    /// Ends every screen's view model; the screens see null.
    void detach();
    [[nodiscard]] bool attached() const { return m_container != nullptr; }

    /// A new view model owned by `screen`; null while nothing is attached.
    Q_INVOKABLE tarvel::SettingsViewModel* screen(QQuickItem* screen);

signals:
    void attachedChanged();

private:
    state::ProviderContainer* m_container = nullptr;
    SettingsActions m_actions;
    PageModels m_made;
};

/// Attaches a container to the engine's SettingsContext for its own lifetime.
class SettingsContextBinding {
public:
    SettingsContextBinding(QQmlEngine& engine, state::ProviderContainer& container,
                           SettingsActions actions = defaultSettingsActions());
    ~SettingsContextBinding();
    SettingsContextBinding(const SettingsContextBinding&) = delete;
    SettingsContextBinding& operator=(const SettingsContextBinding&) = delete;

private:
    QPointer<SettingsContext> m_context;
};

} // namespace tarvel
