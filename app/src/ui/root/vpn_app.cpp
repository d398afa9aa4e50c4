/*
 * Builds the root's state in a fixed order: first the connection listener, then the
 * once-per-process starters, then the remaining long-lived providers, and last the watches that
 * feed QML. Each watch reduces a provider value to a plain member and emits its signal only when
 * that member changes. Language changes also go to the text catalogues, and the theme has a
 * separate feed. The starter flags outlive any one instance, so a second root in the same process
 * listens again but does not repeat the duties.
 */
#include "ui/root/vpn_app.h"

#include "data/application/app_services.h"
#include "data/application/base_providers.h"
#include "data/session/connection_providers.h"
#include "data/session/engine_providers.h"
#include "data/failover/failover_providers.h"
#include "data/settings/locale_notifier.h"
#include "data/notify/notify_providers.h"
#include "data/appearance/palette_providers.h"
#include "data/session/session_failure_providers.h"
#include "data/session/session_notice_provider.h"
#include "data/settings/stored_settings.h"
#include "data/appearance/ui_scale_providers.h"
#include "display/ui_scale.h"
#include "i18n/app_locale_resolution.h"
#include "i18n/text_catalogue.h"
#include "i18n/toolkit_catalogues.h"
#include "qml/theme_inputs.h"
#include "ui/root/connection_state_listener.h"
#include "ui/theme/theme_feed.h"

#include "lifecycle/session_lifecycle.h"

#include <QPointer>

#include <vector>

namespace tarvel {

namespace {

// One flag per starter position, for the whole process.
std::vector<bool>& starterFlags() {
    static std::vector<bool> flags;
    return flags;
}

void runStartersOnce(state::ProviderContainer& container, const std::vector<VpnAppStarter>& starters) {
    auto& flags = starterFlags();
    // The list only grows, so earlier marks survive: after a run with two starters, a list of six
    // adds four unset flags and runs just those four. A flag belongs to a position and not to a
    // function, so a different starter at a used position is skipped.
    if (flags.size() < starters.size()) {
        flags.resize(starters.size(), false);
    }
    for (std::size_t i = 0; i < starters.size(); ++i) {
        if (flags[i]) {
            continue;
        }
        // Marked before the call, so a starter that throws is not tried again by a later root.
        flags[i] = true;
        try {
            starters[i](container);
        } catch (...) {
            // Each starter catches its own failures; one that does not must not stop the others.
        }
    }
}

} // namespace

std::vector<VpnAppStarter> defaultVpnAppStarters() {
    return {
        hydrateEventLog,
        repairStaleSystemProxy,
        reapOrphanedCore,
        startCoreUpdateWatch,
        startSubscriptionAutoRefresh,
        maybeAdoptRunningSession,
    };
}

void resetVpnAppStartersForTests() {
    // With no flags left, the next root sizes the list afresh and runs each of its starters again.
    starterFlags().clear();
}

// The icon size is read from m_options because the parameter has already been moved from. That
// relies on m_options being declared before m_ambientIconSize, since members are initialised in
// declaration order.
VpnApp::VpnApp(state::ProviderContainer& c, VpnAppOptions options, QObject* parent)
    : ViewModel(c, parent), m_options(std::move(options)),
      m_toolkitCatalogues(std::make_unique<ToolkitCatalogues>()), m_ambientIconSize(m_options.ambientIconSize) {
    // What only keeps a provider alive hears nothing.
    auto keepAlive = [this](const auto& provider) {
        using Value = typename std::decay_t<decltype(provider)>::Value;
        // The empty callback is the point: the subscription alone keeps the provider in use.
        listen(provider, [](const std::optional<Value>&, const Value&) {});
    };

    keepAlive(killSwitchReleaseProvider);
    // Heard at once too: the graph may hold the first state before this listens, and that first
    // state is the one found at launch (logged, never notified).
    m_connectionListener = c.listen(
        connectionStateProvider,
        [&c](const std::optional<state::AsyncValue<ConnectionUiState>>& previous,
             const state::AsyncValue<ConnectionUiState>& next) { onConnectionStateChange(c, previous, next); },
        true);
    // Runs after the connection listener is in place, so a state change that a starter causes is
    // heard.
    runStartersOnce(c, m_options.starters);
    keepAlive(dnsFallbackAutoRecoveryProvider);
    keepAlive(failoverControllerProvider);
    keepAlive(dnsFallbackSessionScopeProvider);
    keepAlive(sessionFailureWiringProvider);
    keepAlive(sessionNoticeProvider);
    keepAlive(notifyProvider);

    // The QML theme follows the palette, the mode and the scales through its own feed.
    if (m_options.themeInputs) {
        m_themeFeed = std::make_unique<ThemeFeed>(c, *m_options.themeInputs, m_options.systemTextScale);
    }
    // The catalogue is not owned here; the guarded pointer lets the language callback skip it once
    // it has been deleted.
    QPointer<TextCatalogue> catalogue(m_options.catalogue);
    watch(effectiveUiScaleProvider, [this](const double& scale) { composeScales(scale); });
    watch(localeProvider, [this, &c, catalogue](const state::AsyncValue<AppLocale>& stored) {
        // Without a stored value, as while the setting loads, the platform's locale decides the
        // language.
        const AppLocale locale = stored.value() ? *stored.value() : defaultAppLocale(c.read(platformLocaleProvider));
        const AppLocale shown = canonicalizeAppLocale(locale);
        if (catalogue) {
            catalogue->setLocale(shown);
        }
        m_toolkitCatalogues->setLanguage(shown.languageCode());
        // Both catalogues are updated on every value, but the signal follows the language code
        // alone, which is all that QML sees of the locale.
        if (shown.languageCode() != m_locale) {
            m_locale = shown.languageCode();
            emit localeChanged();
        }
    });
    watch(activeColorPaletteProvider, [this](const ColorPalette& palette) {
        if (palette.id != m_paletteId) {
            m_paletteId = palette.id;
            emit paletteChanged();
        }
    });
    watch(themeModeProvider, [this](const state::AsyncValue<ThemeMode>& mode) {
        // A mode without a value counts as dark, which matches the member's initial value, so
        // loading emits no change.
        const QString name = themeModeName(mode.value().value_or(ThemeMode::dark));
        if (name != m_themeMode) {
            m_themeMode = name;
            emit themeModeChanged();
        }
    });
    watch(brandConfigProvider, [this](const BrandConfig& brand) {
        // Both names share one signal, so either difference updates the pair before it is emitted.
        if (brand.windowTitle != m_title || brand.name != m_brandName) {
            m_title = brand.windowTitle;
            m_brandName = brand.name;
            emit titleChanged();
        }
    });
}

// Defined here, where the types of the feed and the toolkit catalogues are complete, as their
// unique_ptr members need.
VpnApp::~VpnApp() = default;

void VpnApp::composeScales(double uiScale) {
    const double text = composeTextScale(uiScale, m_options.systemTextScale);
    const double icon = composeIconScale(uiScale, m_options.systemTextScale);
    // One signal covers both scales and the icon size derived from them: an icon scale of 1.25
    // with an ambient size of 24 gives 30.
    if (text != m_textScale || icon != m_iconScale) {
        m_textScale = text;
        m_iconScale = icon;
        emit scalesChanged();
    }
}

} // namespace tarvel
