/*
 * Resolves the catalogue anew on each call, from a Ref or a container, through one template that
 * needs only their read method.
 */
#include "data/notify/notification_localizations.h"

#include "data/settings/locale_notifier.h"
#include "i18n/app_locale_resolution.h"
#include "i18n/app_localizations_lookup.h"

namespace tarvel {

namespace {

template <typename Graph>
const AppLocalizations& localizationsFrom(Graph& graph) noexcept {
    try {
        const auto chosen = graph.read(localeProvider).value();
        // The platform locale is read only when no language is chosen.
        const AppLocale locale = chosen ? *chosen : defaultAppLocale(graph.read(platformLocaleProvider));
        return lookupAppLocalizationsSafe(locale);
    } catch (...) {
        // The callers are noexcept, so a failure let through here would end the process; this
        // fallback reads no provider.
        return lookupAppLocalizationsSafe(AppLocale(QStringLiteral("en")));
    }
}

} // namespace

const AppLocalizations& notificationLocalizations(const state::Ref& ref) noexcept {
    return localizationsFrom(ref);
}

const AppLocalizations& notificationLocalizations(state::ProviderContainer& container) noexcept {
    return localizationsFrom(container);
}

} // namespace tarvel
