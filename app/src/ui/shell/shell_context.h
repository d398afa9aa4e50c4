#pragma once

#include "state/provider_container.h"
#include "ui/brand/brand_model.h"
#include "ui/home/home_context.h"
#include "ui/settings/settings_context.h"
#include "ui/language_picker/language_picker_model.h"
#include "ui/shell/page_context.h"
#include "ui/shell/shell_model.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;

namespace tarvel {

/// The shell's view models for the views that take no inputs (the shell, the brand marks, the
/// language picker), over the state graph the root attaches. Null until attached.
class ShellContext : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(tarvel::ShellModel* shell READ shell NOTIFY attachedChanged)
    Q_PROPERTY(tarvel::BrandModel* brand READ brand NOTIFY attachedChanged)
    Q_PROPERTY(tarvel::LanguagePickerModel* languages READ languages NOTIFY attachedChanged)

public:
    explicit ShellContext(QObject* parent = nullptr);
    ~ShellContext() override;

    /// The engine's ShellContext singleton, or null when the module is not registered.
    [[nodiscard]] static ShellContext* of(QQmlEngine& engine);

    /// Makes the view models over `container`, which must outlive them (see detach).
    void attach(state::ProviderContainer& container);
    /// Drops the view models; the views see null.
    void detach();

    [[nodiscard]] ShellModel* shell() const { return m_shell; }
    [[nodiscard]] BrandModel* brand() const { return m_brand; }
    [[nodiscard]] LanguagePickerModel* languages() const { return m_languages; }

signals:
    void attachedChanged();

private:
    QPointer<ShellModel> m_shell;
    QPointer<BrandModel> m_brand;
    QPointer<LanguagePickerModel> m_languages;
};

/// Attaches a container to the engine's ShellContext, and to the contexts of the home and
/// settings destinations, for its own lifetime.
class ShellContextBinding {
public:
    ShellContextBinding(QQmlEngine& engine, state::ProviderContainer& container)
        : m_shell(engine, container), m_home(engine, container), m_settings(engine, container) {}

private:
    // Let go of in reverse: the destinations first.
    ContextBinding<ShellContext> m_shell;
    HomeContextBinding m_home;
    ContextBinding<SettingsContext> m_settings;
};

} // namespace tarvel
