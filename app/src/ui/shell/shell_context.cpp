/*
 * Builds the three shell models over a state container and tears them down again. Attaching
 * detaches first, so models of two containers never coexist.
 */
#include "ui/shell/shell_context.h"

#include "ui/brand/brand_model.h"
#include "ui/language_picker/language_picker_model.h"
#include "ui/shell/shell_model.h"

#include <QQmlEngine>

namespace tarvel {

ShellContext::ShellContext(QObject* parent) : QObject(parent) {
    registerMorseFont();
}

ShellContext::~ShellContext() {
    // Runs while the members still exist; the base destructor would delete the child models only
    // after them.
    detach();
}

ShellContext* ShellContext::of(QQmlEngine& engine) {
    return appSingleton<ShellContext>(engine, "ShellContext");
}

void ShellContext::attach(state::ProviderContainer& container) {
    detach();
    m_shell = new ShellModel(container, this);
    m_brand = new BrandModel(container, this);
    m_languages = new LanguagePickerModel(container, this);
    // Emitted once all three exist, so bindings never see a partial set.
    emit attachedChanged();
}

void ShellContext::detach() {
    if (!m_shell && !m_brand && !m_languages) {
        return;
    }
    // The views let go first (they see null), then the models and their subscriptions go.
    QPointer<ShellModel> shell = m_shell;
    // Guarded copies, because a handler of the signal below might delete a model first.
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

} // namespace tarvel
