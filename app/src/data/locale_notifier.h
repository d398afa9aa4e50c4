#pragma once

#include "data/settings_notifier.h"
#include "i18n/app_locale.h"
#include "state/notifier.h"
#include "state/provider.h"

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

} // namespace tarvel
