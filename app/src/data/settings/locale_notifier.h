#pragma once

#include "data/settings/settings_notifier.h"
#include "i18n/app_locale.h"
#include "state/async_value.h"
#include "state/notifier.h"
#include "state/provider.h"
#include "state/provider_container.h"

namespace tarvel {

/// The locale the platform reports for the user; tests fix another.
extern const state::Provider<AppLocale> platformLocaleProvider;

/// The language of the application: the stored language code resolved against the platform's
/// locale (`resolveAppLocale`). A set publishes the canonical locale and saves its language only.
class LocaleNotifier final : public SettingsNotifier<AppLocale> {
public:
    /// Publishes canonicalizeAppLocale(locale), then saves its language code.
    QCoro::Task<void> set(AppLocale locale);

protected:
    QCoro::Task<AppLocale> load(AppSettingsStore& store) override;
    QCoro::Task<void> save(AppSettingsStore& store, AppLocale locale) override;
};

extern const state::AsyncNotifierProvider<LocaleNotifier> localeProvider;

/// The language texts are worded in now: the chosen one, and while it loads the platform's (as
/// the screens' catalogue starts), so that a first start on a Russian system never reads English.
[[nodiscard]] AppLocale localeInUse(state::ProviderContainer& container, const state::AsyncValue<AppLocale>& locale);

} // namespace tarvel
