/*
 * Resolves the application's language from the stored code and the platform's locale. Loading and
 * localeInUse share platformLocaleProvider, so overriding it changes both.
 */
#include "data/settings/locale_notifier.h"

#include "i18n/app_locale_resolution.h"

namespace tarvel {

const state::Provider<AppLocale> platformLocaleProvider("platformLocaleProvider",
                                                        [](state::Ref) { return AppLocale::platform(); });

QCoro::Task<void> LocaleNotifier::set(AppLocale locale) {
    auto self = sharedSelf<LocaleNotifier>();
    // The qualified call reaches the base set, which this method hides; a plain call would
    // recurse.
    auto setting = SettingsNotifier<AppLocale>::set(canonicalizeAppLocale(locale));
    co_await setting;
}

QCoro::Task<AppLocale> LocaleNotifier::load(AppSettingsStore& store) {
    const AppLocale platform = ref().read(platformLocaleProvider);
    auto loading = store.loadLocale();
    std::optional<QString> stored = co_await loading;
    // An empty code counts as no choice, so the resolution gets none instead of an empty text.
    if (stored && stored->isEmpty()) {
        stored.reset();
    }
    co_return resolveAppLocale(stored, platform);
}

QCoro::Task<void> LocaleNotifier::save(AppSettingsStore& store, AppLocale locale) {
    auto saving = store.saveLocale(locale.languageCode());
    co_await saving;
}

const state::AsyncNotifierProvider<LocaleNotifier> localeProvider("localeProvider");

AppLocale localeInUse(state::ProviderContainer& container, const state::AsyncValue<AppLocale>& locale) {
    // Without a value yet, the platform's default stands in.
    if (locale.value()) {
        return *locale.value();
    }
    return defaultAppLocale(container.read(platformLocaleProvider));
}

} // namespace tarvel
