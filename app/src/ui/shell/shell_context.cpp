#include "ui/shell/shell_context.h"

#include "ui/brand/brand_model.h"
#include "ui/language_picker/language_picker_model.h"
#include "ui/settings/settings_context.h"
#include "ui/shell/shell_model.h"

#include <QQmlEngine>

namespace tarvel {

ShellContext::ShellContext(QObject* parent) : QObject(parent) {
    registerMorseFont();
}

ShellContext::~ShellContext() {
    detach();
}

ShellContext* ShellContext::of(QQmlEngine& engine) {
    const int id = qmlTypeId("Tarvel.App", 1, 0, "ShellContext");
    return id < 0 ? nullptr : engine.singletonInstance<ShellContext*>(id);
}

void ShellContext::attach(state::ProviderContainer& container) {
    detach();
    m_shell = new ShellModel(container, this);
    m_brand = new BrandModel(container, this);
    m_languages = new LanguagePickerModel(container, this);
    emit attachedChanged();
}

void ShellContext::detach() {
    if (!m_shell && !m_brand && !m_languages) {
        return;
    }
    // The views let go first (they see null), then the models and their subscriptions go.
    QPointer<ShellModel> shell = m_shell;
    QPointer<BrandModel> brand = m_brand;
    QPointer<LanguagePickerModel> languages = m_languages;
    m_shell = nullptr;
    m_brand = nullptr;
    m_languages = nullptr;
    emit attachedChanged();
    delete shell.data();
    delete brand.data();
    delete languages.data();
}

ShellContextBinding::ShellContextBinding(QQmlEngine& engine, state::ProviderContainer& container)
    : m_context(ShellContext::of(engine)), m_settings(SettingsContext::of(engine)) {
    if (m_context) {
        m_context->attach(container);
    }
    if (m_settings) {
        m_settings->attach(container);
    }
}

ShellContextBinding::~ShellContextBinding() {
    if (m_settings) {
        m_settings->detach();
    }
    if (m_context) {
        m_context->detach();
    }
}

} // namespace tarvel
