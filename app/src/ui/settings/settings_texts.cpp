/*
 * Maps settings values (palette, theme, language, core channel, core updater state, app version)
 * to the text shown for them. The functions keep no state: localized words come from the
 * AppLocalizations passed in, so the same value can be asked for again after a language change.
 * Where a function returns an optional, none means there is nothing to show, which differs from an
 * empty string.
 */
#include "ui/settings/settings_texts.h"

#include "i18n/app_localizations.h"
#include "i18n/app_locale_resolution.h"

namespace tarvel {

// Each known key needs its own branch, since every label is a separate method of the texts. A new
// palette without one still gets a label, but an untranslated one.
QString settingsPaletteLabel(const AppLocalizations& texts, const ColorPalette& palette) {
    const QString& key = palette.labelKey;
    if (key == u"paletteWarmCaramel") {
        return texts.settingsPaletteWarmCaramel();
    }
    if (key == u"palettePowderBlush") {
        return texts.settingsPalettePowderBlush();
    }
    if (key == u"paletteSageFern") {
        return texts.settingsPaletteSageFern();
    }
    if (key == u"paletteSlatePeriwinkle") {
        return texts.settingsPaletteSlatePeriwinkle();
    }
    if (key == u"paletteOceanTeal") {
        return texts.settingsPaletteOceanTeal();
    }
    if (key == u"paletteForestMoss") {
        return texts.settingsPaletteForestMoss();
    }
    if (key == u"paletteTwilightPlum") {
        return texts.settingsPaletteTwilightPlum();
    }
    if (key == u"paletteSmokePearl") {
        return texts.settingsPaletteSmokePearl();
    }
    if (key == u"paletteBloodEarth") {
        return texts.settingsPaletteBloodEarth();
    }
    return palette.id;
}

QString settingsThemeShort(const AppLocalizations& texts, ThemeMode mode) {
    switch (mode) {
    case ThemeMode::system:
        return texts.settingsThemeSystem();
    case ThemeMode::light:
        return texts.settingsThemeLight();
    // Leaves the switch so that the return below also covers a value outside the listed ones.
    case ThemeMode::dark:
        break;
    }
    return texts.settingsThemeDark();
}

// Both sides are canonicalized before comparing, and only the language counts, not the region. A
// code "xx" without an option gives "XX".
QString settingsLanguageEndonym(const AppLocale& locale) {
    const QString code = AppLocale::canonicalLanguage(locale.languageCode());
    for (const AppLocaleOption& option : appLocaleOptions()) {
        if (AppLocale::canonicalLanguage(option.locale.languageCode()) == code) {
            return option.label;
        }
    }
    return code.toUpper();
}

QString coreChannelLabel(const AppLocalizations& texts, CoreChannel channel) {
    return channel == CoreChannel::alpha ? texts.settingsCoreAlpha() : texts.settingsCoreStable();
}

std::optional<QString> coreStatusText(const AppLocalizations& texts, const std::optional<CoreUpdateState>& state,
                                      const std::optional<QString>& coreVersion) {
    if (!state) {
        return std::nullopt;
    }
    // The release may be absent in any phase; the tag is then empty instead of a read through
    // nothing.
    const QString tag = state->release ? state->release->tag : QString();
    switch (state->phase) {
    case CoreUpdatePhase::idle:
        return std::nullopt;
    case CoreUpdatePhase::checking:
        return texts.settingsCoreChecking();
    case CoreUpdatePhase::available:
        return texts.settingsCoreAvailable(tag);
    case CoreUpdatePhase::downloading:
    case CoreUpdatePhase::verifying:
    case CoreUpdatePhase::staging:
    case CoreUpdatePhase::healthChecking:
    case CoreUpdatePhase::activating:
        return texts.settingsCoreUpdating();
    case CoreUpdatePhase::failed:
        // This one error has a remedy the user can apply, so it gets its own text.
        if (state->errorCode == QStringLiteral("coreRunning")) {
            return texts.settingsCoreDisconnectFirst();
        }
        return texts.settingsCoreUpdateFailed();
    case CoreUpdatePhase::done:
    case CoreUpdatePhase::rolledBack:
        return texts.settingsCoreUpdated();
    case CoreUpdatePhase::awaitingRestart:
        return texts.settingsCoreAwaitingRestart(tag);
    case CoreUpdatePhase::upToDate:
        // With version "1.2.3" the line is the up-to-date text, then " · 1.2.3"; an unknown or
        // empty version leaves out the joiner too.
        if (coreVersion && !coreVersion->isEmpty()) {
            return texts.settingsCoreUpToDate() + QString::fromUtf16(kSettingsJoiner) + *coreVersion;
        }
        return texts.settingsCoreUpToDate();
    }
    return std::nullopt;
}

std::optional<QString> appVersionText(const AppLocalizations& texts, const state::AsyncValue<AppVersionInfo>& version) {
    // The value is tested first, so a loaded version wins even if an error is present as well.
    if (version.value()) {
        return version.value()->display();
    }
    if (version.hasError()) {
        return texts.settingsVersionUnknown();
    }
    return std::nullopt;
}

} // namespace tarvel
