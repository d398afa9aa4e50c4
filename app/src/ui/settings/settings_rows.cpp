/*
 * Builds the settings page as plain data: one snapshot of inputs decides which rows exist, what
 * they say and what their controls show. settingsSections is the entry point; it runs a row
 * builder and, beside it, a summary builder for each section, then drops the sections left without
 * rows. Nothing is stored here, so a changed input shows only after the sections are built again.
 * A row that does not apply is left out rather than marked disabled.
 */
#include "ui/settings/settings_rows.h"

#include "i18n/app_localizations.h"
#include "ui/routing/routing_mode_texts.h"
#include "ui/settings/settings_texts.h"

namespace tarvel {

namespace {

// The joiner is read without a length, so it must end in a zero unit. No parts give an empty
// string, and a single part comes back without a joiner.
QString joined(const QStringList& parts) {
    return parts.join(QString::fromUtf16(kSettingsJoiner));
}

// The base of the two makers below. Fields not set here keep the defaults of SettingsRow, and
// builders fill in value, label or selected afterwards where a row needs them.
SettingsRow row(const char* key, QString title, QString subtitle = {}) {
    SettingsRow r;
    r.key = QString::fromLatin1(key);
    r.title = std::move(title);
    r.subtitle = std::move(subtitle);
    return r;
}

SettingsRow switchRow(const char* key, QString title, QString subtitle, bool checked) {
    SettingsRow r = row(key, std::move(title), std::move(subtitle));
    r.checked = checked;
    return r;
}

SettingsRow buttonRow(const char* key, QString title, QString subtitle, QString label) {
    SettingsRow r = row(key, std::move(title), std::move(subtitle));
    r.label = std::move(label);
    return r;
}

} // namespace

// Both halves are needed: tun capture without healthy protection still counts as partial. The
// protection row and the section summary share this test, so they cannot disagree.
bool fullProtectionInForce(const SettingsInputs& in) {
    return in.protectionHealthy && in.captureMode == CaptureMode::tun;
}

std::vector<SettingsRow> connectionRows(const SettingsInputs& in, const AppLocalizations& texts) {
    std::vector<SettingsRow> rows;
    const bool idle = in.applyStatus == RoutingModeApplyStatus::idle;
    const bool full = fullProtectionInForce(in);
    const PlatformCapabilities& host = in.host;

    if (in.advanced) {
        QString subtitle;
        // Outside idle the subtitle stays empty, so the row names no mode that is still unsettled;
        // connectionSummary shows its unconfirmed text in the same case.
        if (idle) {
            subtitle = in.routingMode == RoutingMode::global ? texts.settingsRoutingGlobalSubtitle()
                                                             : texts.settingsRoutingRuleSubtitle();
        }
        rows.push_back(row("settings-routing", texts.settingsRoutingTitle(), subtitle));
    }
    if (in.helperService || in.removableHelper) {
        // Without helperService the row exists only because of removableHelper, and then reads as
        // full whatever the capture mode is. With the service, full depends on
        // fullProtectionInForce.
        SettingsRow protection =
            row("settings-protection", texts.settingsProtectionTitle(),
                !in.helperService || full ? texts.settingsProtectionFull() : texts.settingsProtectionPartial());
        // The choice needs the service; without it `selected` keeps its default.
        if (in.helperService) {
            protection.selected = full ? QStringLiteral("tun") : QStringLiteral("systemProxy");
        }
        rows.push_back(std::move(protection));
    }
    // Tests removableHelper alone, so the row can appear with or without the service, and only the
    // subtitle tells the two cases apart.
    if (in.removableHelper) {
        rows.push_back(buttonRow("settings-service-remove", texts.settingsRemoveProtectionTitle(),
                                 in.helperService ? texts.settingsRemoveProtectionFallback()
                                                  : texts.settingsRemoveProtectionStops(),
                                 texts.settingsRemove()));
    }
    if (host.supportsConnectOnLaunch && host.supportsVpn) {
        rows.push_back(switchRow("settings-connect-on-start", texts.settingsConnectOnStartTitle(),
                                 texts.settingsConnectOnStartSubtitle(), in.connectOnLaunch));
    }
    // All four conditions must hold. A session that ends with the app would leave nothing to keep
    // on quit, hence sessionOutlivesApp.
    if (host.supportsTray && host.supportsVpn && !in.dnsCapture && in.sessionOutlivesApp) {
        rows.push_back(switchRow("settings-keep-protection", texts.settingsKeepProtectionTitle(),
                                 texts.settingsKeepProtectionSubtitle(), in.keepProtectionOnQuit));
    }
    if (host.supportsAutostart) {
        rows.push_back(switchRow("settings-autostart", texts.settingsLaunchAtLoginTitle(),
                                 texts.settingsLaunchAtLoginSubtitle(), in.autostart));
    }
    if (host.perAppExclusion != PerAppExclusion::none && in.advanced) {
        // Only the `rules` kind of exclusion ties the subtitle to the routing mode and its status;
        // the other kinds show this text as it is. The button follows the count: 0 gives the
        // choose label, 3 gives the count text for 3.
        const QString own = texts.settingsExcludedAppsSubtitle();
        rows.push_back(buttonRow("settings-excluded-apps", texts.settingsExcludedAppsTitle(),
                                 host.perAppExclusion == PerAppExclusion::rules
                                     ? ruleBypassSummary(texts, in.routingMode, in.applyStatus, own)
                                     : own,
                                 in.excludedApps != 0 ? texts.settingsExcludedAppsCount(in.excludedApps)
                                                      : texts.settingsExcludedAppsChoose()));
    }
    if (host.supportsVpn && in.advanced) {
        rows.push_back(buttonRow("settings-bypass", texts.settingsBypassTitle(),
                                 ruleBypassSummary(texts, in.routingMode, in.applyStatus, texts.settingsBypassSubtitle()),
                                 in.bypassRules != 0 ? texts.settingsBypassCount(in.bypassRules)
                                                     : texts.settingsBypassAdd()));
    }
    // Unlike its neighbours, this row does not test host.supportsVpn; canHoldTraffic decides.
    if (in.canHoldTraffic && in.advanced) {
        rows.push_back(switchRow("settings-kill-switch", texts.settingsKillSwitchTitle(),
                                 texts.settingsKillSwitchSubtitle(), in.killSwitch));
    }
    if (host.supportsVpn && in.advanced) {
        rows.push_back(buttonRow("settings-connections", texts.settingsConnectionsTitle(),
                                 texts.settingsConnectionsSubtitle(), texts.settingsOpen()));
    }
    if (host.supportsUninstall) {
        rows.push_back(buttonRow("settings-uninstall", texts.settingsUninstallTitle(in.brandName),
                                 texts.settingsUninstallSubtitle(), texts.settingsRemove()));
    }
    return rows;
}

// Follows the same conditions as the routing and protection rows. Advanced, idle and fully
// protected through the service gives the mode's label, the joiner and the tunnel text; with
// neither advanced nor a helper the summary is empty.
QString connectionSummary(const SettingsInputs& in, const AppLocalizations& texts) {
    QStringList parts;
    if (in.advanced) {
        parts << (in.applyStatus == RoutingModeApplyStatus::idle ? routingModeLabel(texts, in.routingMode)
                                                                 : texts.settingsUnconfirmed());
    }
    if (in.helperService) {
        parts << (fullProtectionInForce(in) ? texts.settingsCaptureTunnel() : texts.settingsCaptureSystemProxy());
    } else if (in.removableHelper) {
        parts << texts.settingsProtectionFull();
    }
    return joined(parts);
}

// The first two rows do not depend on the inputs, so this section is never dropped. The language
// row carries just its title.
std::vector<SettingsRow> appearanceRows(const SettingsInputs& in, const AppLocalizations& texts) {
    std::vector<SettingsRow> rows;
    SettingsRow scheme = row("settings-color-scheme", texts.settingsColorScheme());
    scheme.label = texts.settingsTheme();
    scheme.selected = themeModeName(in.themeMode);
    rows.push_back(std::move(scheme));
    rows.push_back(row("settings-language", texts.settingsLanguage()));
    if (in.advanced) {
        rows.push_back(row("settings-scale", texts.settingsScale()));
        SettingsRow level = row("settings-notifications", texts.settingsNotifications(), texts.settingsNotificationsSubtitle());
        level.selected = notificationLevelName(in.notificationLevel);
        rows.push_back(std::move(level));
    }
    return rows;
}

QString appearanceSummary(const SettingsInputs& in, const AppLocalizations& texts) {
    QStringList parts{settingsPaletteLabel(texts, in.palette), settingsThemeShort(texts, in.themeMode)};
    // The language is named only when a locale is set; otherwise the summary ends with the theme.
    if (in.locale) {
        parts << settingsLanguageEndonym(*in.locale);
    }
    return joined(parts);
}

std::vector<SettingsRow> coreRows(const SettingsInputs& in, const AppLocalizations& texts) {
    std::vector<SettingsRow> rows;
    // An empty result makes settingsSections drop the whole section, so these two conditions
    // decide whether the card exists at all.
    if (!in.advanced || !in.coreUpdaterApplies) {
        return rows;
    }
    // The subtitle falls back in steps: the status text, then the bare version, then an empty
    // string when there is no version either.
    rows.push_back(buttonRow("core-check-now", texts.settingsMihomoCore(),
                             coreStatusText(texts, in.coreState, in.coreVersion).value_or(in.coreVersion.value_or(QString())),
                             texts.settingsCoreCheckNow()));
    rows.push_back(switchRow("core-auto-update", texts.settingsCoreAutoUpdate(), texts.settingsCoreAutoUpdateSubtitle(),
                             in.coreAutoUpdate));
    SettingsRow channel = row("core-channel", texts.settingsCoreChannel());
    channel.selected = coreChannelName(in.coreChannel);
    rows.push_back(std::move(channel));
    rows.push_back(buttonRow("core-versions", texts.settingsCoreVersions(), {}, texts.settingsSelect()));
    return rows;
}

// Called even when coreRows returns nothing, since sections are filtered only after they are
// built; a missing or empty version just leaves the channel.
QString coreSummary(const SettingsInputs& in, const AppLocalizations& texts) {
    QStringList parts;
    if (in.coreVersion && !in.coreVersion->isEmpty()) {
        parts << *in.coreVersion;
    }
    parts << coreChannelLabel(texts, in.coreChannel);
    return joined(parts);
}

std::vector<SettingsRow> aboutRows(const SettingsInputs& in, const AppLocalizations& texts) {
    std::vector<SettingsRow> rows;
    SettingsRow version = row("settings-app-version", texts.settingsAppVersion());
    version.value = appVersionText(texts, in.appVersion);
    rows.push_back(std::move(version));
    // Where the updater applies, the version is left to the core section's own rows and summary.
    if (!in.coreUpdaterApplies && in.coreVersion && !in.coreVersion->isEmpty()) {
        SettingsRow core = row("settings-core-version", texts.settingsMihomoCore());
        core.value = *in.coreVersion;
        rows.push_back(std::move(core));
    }
    rows.push_back(buttonRow("settings-licenses", texts.settingsLicenses(), {}, texts.settingsOpen()));
    return rows;
}

// Empty until appVersion holds a value; the test also guards the dereference beside it.
QString aboutSummary(const SettingsInputs& in) {
    return in.appVersion.value() ? in.appVersion.value()->display() : QString();
}

// The order of this list is the order of the cards, since filtering keeps it.
std::vector<SettingsSection> settingsSections(const SettingsInputs& in, const AppLocalizations& texts) {
    std::vector<SettingsSection> all = {
        {QString::fromLatin1(kSettingsSectionConnection), texts.settingsConnectionTitle(), connectionSummary(in, texts),
         connectionRows(in, texts)},
        {QString::fromLatin1(kSettingsSectionAppearance), texts.settingsAppearanceTitle(), appearanceSummary(in, texts),
         appearanceRows(in, texts)},
        {QString::fromLatin1(kSettingsSectionCore), texts.settingsCoreTitle(), coreSummary(in, texts), coreRows(in, texts)},
        {QString::fromLatin1(kSettingsSectionAbout), texts.settingsAboutTitle(), aboutSummary(in), aboutRows(in, texts)},
    };
    std::vector<SettingsSection> shown;
    for (SettingsSection& section : all) {
        // With advanced off the core section goes; the connection section goes too when none of
        // its rows apply. Kept sections are moved out, so `all` must not be read after the loop.
        if (!section.rows.empty()) {
            shown.push_back(std::move(section));
        }
    }
    return shown;
}

} // namespace tarvel
