/*
 * Maps the stored locale to a position in the shared option list and back. A choice goes out to
 * the locale notifier, and the index follows when the watch reports the new value.
 */
#include "ui/language_picker/language_picker_model.h"

#include "base/detached.h"
#include "data/settings/locale_notifier.h"
#include "i18n/app_locale_option.h"
#include "i18n/app_locale_resolution.h"

namespace tarvel {

LanguagePickerModel::LanguagePickerModel(state::ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent) {
    watch(localeProvider, [this](const state::AsyncValue<AppLocale>& value) {
        // Index 0 stands while the locale has no value or no option matches.
        int current = 0;
        if (const auto locale = value.value()) {
            const auto& options = appLocaleOptions();
            for (int i = 0; i < options.size(); ++i) {
                // Only language codes are compared; other parts of a locale play no role.
                if (options[i].locale.languageCode() == locale->languageCode()) {
                    current = i;
                    break;
                }
            }
        }
        if (current != m_current) {
            m_current = current;
            emit currentChanged();
        }
    });
}

QStringList LanguagePickerModel::labels() const {
    QStringList labels;
    for (const AppLocaleOption& option : appLocaleOptions()) {
        labels << option.label;
    }
    return labels;
}

QString LanguagePickerModel::currentLabel() const {
    // The index is 0 or one found in this same list, so at() stays in range while the list is not
    // empty.
    return appLocaleOptions().at(m_current).label;
}

void LanguagePickerModel::choose(int index) {
    const auto& options = appLocaleOptions();
    // Drops an index such as -1.
    if (index < 0 || index >= options.size()) {
        return;
    }
    auto notifier = container().notifier(localeProvider);
    startDetached(notifier->set(options[index].locale), QStringLiteral("language picker: set locale"));
}

} // namespace tarvel
