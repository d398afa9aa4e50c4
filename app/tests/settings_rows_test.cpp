// What the settings screen shows, as pure functions of what it reads: the rows and summaries of
// each section on the macOS host and on a host with a helper service, the status and label texts
// in both languages, the scale stepper's arithmetic and the core versions list's scroll offset.
#include "catalogues.h"
#include "i18n/app_localizations.h"
#include "ui/settings/core_versions_layout.h"
#include "ui/settings/settings_rows.h"
#include "ui/settings/settings_texts.h"
#include "ui/settings/ui_scale_step.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tarvel {
namespace {

using test::english;
using test::russian;

// A no-break space looks like an ordinary one in source. The Russian texts that contain it are
// therefore put together from this constant, which makes a mismatch in the comparison visible in
// the code.
const QString kNbsp = QString(QChar(0x00A0));

// Starts from default capabilities and switches on what the macOS rows depend on. A test that
// needs another host changes single fields of the result.
PlatformCapabilities macos() {
    PlatformCapabilities caps;
    caps.supportsVpn = caps.supportsTray = caps.supportsAutostart = caps.desktopWindow = true;
    caps.supportsConnectOnLaunch = caps.supportsUninstall = true;
    caps.perAppExclusion = PerAppExclusion::rules;
    return caps;
}

/// The macOS host: no helper service, the system DNS always captured, a session that outlives the app.
SettingsInputs onMac(bool advanced, bool helperInstalled, bool engineBuilt = true) {
    // Fields not set here keep their defaults, and the tests rely on some of them: smart routing,
    // no locale yet, no core state and empty exception lists.
    SettingsInputs in;
    in.advanced = advanced;
    in.host = macos();
    in.removableHelper = helperInstalled;
    // `engineBuilt` only decides whether traffic can be held. With false the kill switch row goes
    // missing while the other advanced rows stay.
    in.canHoldTraffic = engineBuilt;
    in.dnsCapture = true;
    in.sessionOutlivesApp = true;
    in.brandName = QStringLiteral("Tarvel");
    return in;
}

/// A host with the helper service, no captured system DNS, no uninstall row.
SettingsInputs withHelperService(bool healthy, std::optional<CaptureMode> mode) {
    // Built from the macOS inputs with `healthy` passed as the installed flag. An unhealthy
    // service thus also counts as having no removable helper, and the simple view is used
    // throughout.
    SettingsInputs in = onMac(false, healthy);
    in.host.supportsUninstall = false;
    in.host.perAppExclusion = PerAppExclusion::appPackages;
    in.helperService = true;
    in.protectionHealthy = healthy;
    in.captureMode = mode;
    // Turned off again because onMac() sets it, and a captured system DNS hides the row for
    // keeping protection after quitting.
    in.dnsCapture = false;
    return in;
}

// Keeps the order of the rows, so comparing the result checks both which rows exist and how they
// are sorted.
QStringList keysOf(const std::vector<SettingsRow>& rows) {
    QStringList keys;
    for (const SettingsRow& row : rows) {
        keys << row.key;
    }
    return keys;
}

// Returns a reference into the vector it was given. With a temporary vector, as in
// `rowOf(connectionRows(...), "...").title`, the reference is good only until the end of that full
// expression, so it must not be stored.
const SettingsRow& rowOf(const std::vector<SettingsRow>& rows, const char* key) {
    for (const SettingsRow& row : rows) {
        if (row.key == QLatin1String(key)) {
            return row;
        }
    }
    // Throwing ends the test with the missing key in the message. Returning an empty row could let
    // a check for an empty subtitle pass by accident.
    throw std::runtime_error(std::string("no row ") + key);
}

TEST(SettingsRows, TheMacosConnectionRowsInBothViewsWithAndWithoutTheHelper) {
    struct Case {
        bool advanced;
        bool helper;
        bool engineBuilt;
        QStringList keys;
    };
    // Each case lists the complete row order. Compare the second and third: the advanced view adds
    // routing at the top, and the excluded apps, bypass, kill switch and connections between
    // autostart and uninstall, without moving the simple rows relative to each other.
    const std::vector<Case> cases = {
        {false, false, true, {"settings-connect-on-start", "settings-autostart", "settings-uninstall"}},
        {false, true, true,
         {"settings-protection", "settings-service-remove", "settings-connect-on-start", "settings-autostart",
          "settings-uninstall"}},
        {true, true, true,
         {"settings-routing", "settings-protection", "settings-service-remove", "settings-connect-on-start",
          "settings-autostart", "settings-excluded-apps", "settings-bypass", "settings-kill-switch",
          "settings-connections", "settings-uninstall"}},
        // No tunnel, no internet waits for the engine.
        {true, false, false,
         {"settings-routing", "settings-connect-on-start", "settings-autostart", "settings-excluded-apps",
          "settings-bypass", "settings-connections", "settings-uninstall"}},
    };
    for (const Case& c : cases) {
        // Prints the three flags as digits, so "110" stands for the advanced view with the helper
        // and without a built engine.
        SCOPED_TRACE(testing::Message() << c.advanced << c.helper << c.engineBuilt);
        const auto rows = connectionRows(onMac(c.advanced, c.helper, c.engineBuilt), english());
        EXPECT_EQ(keysOf(rows), c.keys);
    }
    // Without a helper service the Protection row says "full" and has no control to choose with.
    const auto rows = connectionRows(onMac(false, true), english());
    EXPECT_EQ(rowOf(rows, "settings-protection").subtitle, "Full — every app");
    EXPECT_TRUE(rowOf(rows, "settings-protection").selected.isEmpty());
    // This wording belongs to a host without a helper service. With the service, the same row says
    // that protection falls back to the system proxy.
    EXPECT_EQ(rowOf(rows, "settings-service-remove").subtitle, "The VPN stops until the next connect");
    EXPECT_EQ(rowOf(rows, "settings-uninstall").title, "Remove Tarvel from this Mac");
    EXPECT_EQ(rowOf(connectionRows(onMac(false, true), russian()), "settings-uninstall").title,
              "Удалить Tarvel с" + kNbsp + "этого Mac");
    EXPECT_EQ(connectionSummary(onMac(false, true), english()), "Full — every app");
    // The advanced view puts the routing mode in front of the protection, separated by a middle
    // dot. The simple view leaves the routing out.
    EXPECT_EQ(connectionSummary(onMac(true, true), english()), "Smart · Full — every app");
    // Neither the helper nor the advanced view: nothing to summarise.
    EXPECT_EQ(connectionSummary(onMac(false, false), english()), "");
}

TEST(SettingsRows, KeepProtectionAfterQuitNeedsATrayAVpnNoDnsCaptureAndASessionThatOutlivesTheApp) {
    // The macOS inputs capture the system DNS, which rules the row out, so that is cleared first
    // to get a starting point where the row does appear.
    SettingsInputs in = onMac(false, false);
    in.dnsCapture = false;
    EXPECT_TRUE(keysOf(connectionRows(in, english())).contains("settings-keep-protection"));
    EXPECT_TRUE(rowOf(connectionRows(in, english()), "settings-keep-protection").checked);
    // Each round copies the working inputs and breaks exactly one condition, so a row that
    // vanishes can be put down to that condition alone. The round number is printed on failure.
    for (int knock = 0; knock < 3; ++knock) {
        SettingsInputs off = in;
        if (knock == 0) {
            off.dnsCapture = true;
        } else if (knock == 1) {
            off.sessionOutlivesApp = false;
        } else {
            off.host.supportsTray = false;
        }
        EXPECT_FALSE(keysOf(connectionRows(off, english())).contains("settings-keep-protection")) << knock;
    }
}

TEST(SettingsRows, TheHelperServiceHostShowsTheCaptureSegmentsAndItsSummary) {
    struct Case {
        bool healthy;
        // An empty mode means that nothing has been stored. The third case shows that it reads as
        // the system proxy even with a healthy service.
        std::optional<CaptureMode> mode;
        const char* selected;
        const char* subtitle;
        const char* summary;
    };
    const std::vector<Case> cases = {
        {true, CaptureMode::tun, "tun", "Full — every app", "Tunnel"},
        {true, CaptureMode::systemProxy, "systemProxy", "Browser and most apps", "System proxy"},
        {true, std::nullopt, "systemProxy", "Browser and most apps", "System proxy"},
        // The service not answering: the tunnel is not in force whatever is stored.
        {false, CaptureMode::tun, "systemProxy", "Browser and most apps", "System proxy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected + std::string(" ") + c.summary);
        // Row and summary are built from the same inputs, which pins their agreement: the tunnel
        // is claimed only when the service is healthy and the mode is tun. Healthy with no mode,
        // or tun without health, gives the system proxy in both places.
        const SettingsInputs in = withHelperService(c.healthy, c.mode);
        const auto rows = connectionRows(in, english());
        EXPECT_EQ(rowOf(rows, "settings-protection").selected, c.selected);
        EXPECT_EQ(rowOf(rows, "settings-protection").subtitle, c.subtitle);
        EXPECT_EQ(connectionSummary(in, english()), c.summary);
    }
    const auto rows = connectionRows(withHelperService(true, CaptureMode::tun), english());
    EXPECT_EQ(rowOf(rows, "settings-service-remove").subtitle, "Protection falls back to the system proxy");
    EXPECT_EQ(connectionSummary(withHelperService(true, CaptureMode::tun), russian()), "Туннель");
    // The Russian summary uses a shortened form, so it cannot be derived from the segment's full
    // wording.
    EXPECT_EQ(connectionSummary(withHelperService(false, std::nullopt), russian()), "Сист. прокси");
}

TEST(SettingsRows, AHostWithNoConnectionRowInTheSimpleViewHasNoConnectionCard) {
    SettingsInputs in;
    // Default capabilities support nothing, and `advanced` stays at its default, so no connection
    // row is left and the whole card is dropped instead of being shown empty.
    in.host = PlatformCapabilities{};
    const auto sections = settingsSections(in, english());
    // An ASSERT and not an EXPECT, because the lines below index the first section and take the
    // last one.
    ASSERT_GE(sections.size(), 2u);
    EXPECT_EQ(sections[0].id, kSettingsSectionAppearance);
    EXPECT_EQ(sections.back().id, kSettingsSectionAbout);
}

TEST(SettingsRows, WhileARoutingChangeIsNotSettledTheRoutingPartsReadUnconfirmed) {
    for (const RoutingModeApplyStatus status :
         {RoutingModeApplyStatus::applying, RoutingModeApplyStatus::failed, RoutingModeApplyStatus::unconfirmed}) {
        SCOPED_TRACE(routingModeApplyStatusName(status).toStdString());
        // The three unsettled states must read alike. The routing row itself shows an empty
        // subtitle, since neither the old mode nor the new one can be claimed, while the rows that
        // depend on routing say "Unconfirmed".
        SettingsInputs in = onMac(true, false);
        in.applyStatus = status;
        const auto rows = connectionRows(in, english());
        EXPECT_EQ(rowOf(rows, "settings-routing").subtitle, "");
        EXPECT_EQ(rowOf(rows, "settings-excluded-apps").subtitle, "Unconfirmed");
        EXPECT_EQ(rowOf(rows, "settings-bypass").subtitle, "Unconfirmed");
        EXPECT_EQ(connectionSummary(in, english()), "Unconfirmed");
        EXPECT_EQ(connectionSummary(in, russian()), "Не" + kNbsp + "подтверждено");
    }
    // With no apply status set, the texts follow the routing mode again. Only in global mode does
    // the bypass row point out that its exceptions need Smart mode; in direct mode it returns to
    // the general sentence.
    SettingsInputs idle = onMac(true, false);
    idle.routingMode = RoutingMode::global;
    const auto rows = connectionRows(idle, english());
    EXPECT_EQ(rowOf(rows, "settings-routing").subtitle, "All traffic goes through the VPN, including domestic");
    EXPECT_EQ(rowOf(rows, "settings-bypass").subtitle, "These exceptions apply only in Smart mode.");
    EXPECT_EQ(connectionSummary(idle, english()), "All traffic");
    idle.routingMode = RoutingMode::direct;
    EXPECT_EQ(rowOf(connectionRows(idle, english()), "settings-routing").subtitle,
              "Traffic follows the subscription rules and your exceptions.");
    EXPECT_EQ(rowOf(connectionRows(idle, english()), "settings-bypass").subtitle,
              "Sites and addresses you want to access without the VPN.");
}

TEST(SettingsRows, TheListButtonsCountTheirEntries) {
    // The language is part of the case because the zero count has its own wording in each: an
    // invitation to add or choose, and not "Addresses: 0".
    struct Case {
        qint64 rules;
        qint64 apps;
        const char* bypass;
        const char* excluded;
        const AppLocalizations& texts;
    };
    const std::vector<Case> cases = {
        {0, 0, "Add", "Choose apps", english()},
        {3, 2, "Addresses: 3", "Apps: 2", english()},
        {0, 0, "Добавить", "Выбрать", russian()},
        {12, 1, "Адресов: 12", "Приложений: 1", russian()},
    };
    for (const Case& c : cases) {
        SettingsInputs in = onMac(true, false);
        // Both counts are set in one pass with different numbers, such as 3 rules and 2 apps, so
        // swapping them would show up in the labels.
        in.bypassRules = c.rules;
        in.excludedApps = c.apps;
        const auto rows = connectionRows(in, c.texts);
        EXPECT_EQ(rowOf(rows, "settings-bypass").label, c.bypass);
        EXPECT_EQ(rowOf(rows, "settings-excluded-apps").label, c.excluded);
    }
}

TEST(SettingsRows, TheAppearanceRowsAndSummary) {
    SettingsInputs in = onMac(false, false);
    EXPECT_EQ(keysOf(appearanceRows(in, english())), (QStringList{"settings-color-scheme", "settings-language"}));
    // Scale and notifications are advanced rows and come after the two simple ones.
    in.advanced = true;
    EXPECT_EQ(keysOf(appearanceRows(in, english())),
              (QStringList{"settings-color-scheme", "settings-language", "settings-scale", "settings-notifications"}));
    // Dark while the theme loads; the language only once the locale is known.
    EXPECT_EQ(appearanceSummary(in, english()), "Warm caramel · Dark");
    // Once the locale is known the summary grows a third part, the language's own name. The theme
    // word follows the language of the texts, here Russian.
    in.locale = AppLocale(QStringLiteral("ru"));
    in.themeMode = ThemeMode::system;
    EXPECT_EQ(appearanceSummary(in, russian()), "Тёплая карамель · Система · Русский");
    // A label key without a translation falls back to the palette's id, so a palette added to the
    // catalogue before its text exists still shows something readable.
    in.palette.labelKey = QStringLiteral("paletteSomethingNew");
    in.palette.id = QStringLiteral("something-new");
    in.themeMode = ThemeMode::light;
    in.locale = AppLocale(QStringLiteral("en"));
    EXPECT_EQ(appearanceSummary(in, english()), "something-new · Light · English");
}

TEST(SettingsTexts, PaletteLabelsByTheirKeyAndTheIdForAnUnknownKey) {
    struct Case {
        const char* key;
        QString en;
        QString ru;
    };
    const std::vector<Case> cases = {
        {"paletteWarmCaramel", "Warm caramel", "Тёплая карамель"},
        {"palettePowderBlush", "Powder blush", "Пудровый"},
        {"paletteSageFern", "Sage fern", "Шалфей"},
        {"paletteSlatePeriwinkle", "Slate periwinkle", "Лавандово-серый"},
        {"paletteOceanTeal", "Ocean teal", "Морская бирюза"},
        {"paletteForestMoss", "Forest moss", "Мох"},
        {"paletteTwilightPlum", "Twilight plum", "Сумеречная слива"},
        {"paletteSmokePearl", "Smoke pearl", "Дымчатый графит"},
        {"paletteBloodEarth", "Blood & sweat", "Кровь и" + kNbsp + "пот"},
        {"paletteNeon", "my-id", "my-id"},
        {"", "my-id", "my-id"},
    };
    for (const Case& c : cases) {
        // The built-in palette only supplies the remaining fields. Id and label key are both
        // replaced, which makes the fallback recognisable: "my-id" can appear only when the key
        // was not found.
        ColorPalette palette = ColorPalette::builtIn();
        palette.id = QStringLiteral("my-id");
        palette.labelKey = QString::fromLatin1(c.key);
        EXPECT_EQ(settingsPaletteLabel(english(), palette), c.en) << c.key;
        EXPECT_EQ(settingsPaletteLabel(russian(), palette), c.ru) << c.key;
    }
}

TEST(SettingsTexts, LanguageNamesAndThemeWords) {
    // The region is ignored, so en-GB is plain "English". A language without a known name of its
    // own shows its code in capitals, as "de" gives "DE".
    EXPECT_EQ(settingsLanguageEndonym(AppLocale(QStringLiteral("en"), QStringLiteral("GB"))), "English");
    EXPECT_EQ(settingsLanguageEndonym(AppLocale(QStringLiteral("ru"))), "Русский");
    EXPECT_EQ(settingsLanguageEndonym(AppLocale(QStringLiteral("de"))), "DE");
    // A deprecated code counts as its current one.
    EXPECT_EQ(settingsLanguageEndonym(AppLocale(QStringLiteral("iw"))), "HE");
    EXPECT_EQ(settingsThemeShort(russian(), ThemeMode::dark), "Тёмная");
    EXPECT_EQ(settingsThemeShort(english(), ThemeMode::system), "System");
}

TEST(SettingsTexts, TheCoreStatusLineForEveryPhase) {
    CoreRelease release;
    release.tag = QStringLiteral("v1.19.40");
    // Builds a state that carries the release. Cases made with CoreUpdateState::of(phase) alone
    // have none, and the available phase then ends in an empty tag after the colon.
    const auto with = [&](CoreUpdatePhase phase) { return CoreUpdateState::of(phase, release); };
    // Nullopt as the expected text means that there is no status line at all, which is different
    // from an empty one. coreRows() uses that to put the core version in its place.
    struct Case {
        std::optional<CoreUpdateState> state;
        std::optional<QString> version;
        std::optional<QString> en;
        std::optional<QString> ru;
    };
    // Several phases share one text: the steps from downloading to activating all say that the
    // core is being updated, and a rollback reads like a finished update. Of the failures listed,
    // only "coreRunning" has its own wording. The version argument matters just for the up-to-date
    // line, where it is appended when known.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {CoreUpdateState::of(CoreUpdatePhase::idle), QStringLiteral("v1.19.31"), std::nullopt, std::nullopt},
        {with(CoreUpdatePhase::checking), std::nullopt, "Checking for updates…", "Проверяем обновления…"},
        {with(CoreUpdatePhase::available), std::nullopt, "Update available: v1.19.40", "Доступно обновление: v1.19.40"},
        {CoreUpdateState::of(CoreUpdatePhase::available), std::nullopt, "Update available: ", "Доступно обновление: "},
        {with(CoreUpdatePhase::downloading), std::nullopt, "Updating core…", "Обновление ядра…"},
        {with(CoreUpdatePhase::verifying), std::nullopt, "Updating core…", "Обновление ядра…"},
        {with(CoreUpdatePhase::staging), std::nullopt, "Updating core…", "Обновление ядра…"},
        {with(CoreUpdatePhase::healthChecking), std::nullopt, "Updating core…", "Обновление ядра…"},
        {with(CoreUpdatePhase::activating), std::nullopt, "Updating core…", "Обновление ядра…"},
        {CoreUpdateState::failure(QStringLiteral("coreRunning")), std::nullopt,
         "Disconnect first — the core is replaced while the tunnel is down",
         "Сначала отключитесь — ядро меняется, пока туннель не" + kNbsp + "поднят"},
        {CoreUpdateState::failure(QStringLiteral("digestMismatch")), std::nullopt, "Core update failed",
         "Не" + kNbsp + "удалось обновить ядро"},
        {CoreUpdateState::of(CoreUpdatePhase::failed), std::nullopt, "Core update failed",
         "Не" + kNbsp + "удалось обновить ядро"},
        {with(CoreUpdatePhase::done), std::nullopt, "Core updated", "Ядро обновлено"},
        {with(CoreUpdatePhase::rolledBack), std::nullopt, "Core updated", "Ядро обновлено"},
        {with(CoreUpdatePhase::awaitingRestart), std::nullopt,
         "Core v1.19.40 is installed — it starts with the next connection",
         "Ядро v1.19.40 установлено — заработает со" + kNbsp + "следующего подключения"},
        {CoreUpdateState::of(CoreUpdatePhase::upToDate), std::nullopt, "You're on the latest version",
         "Установлена последняя версия"},
        {CoreUpdateState::of(CoreUpdatePhase::upToDate), QStringLiteral("v1.19.31"),
         "You're on the latest version · v1.19.31", "Установлена последняя версия · v1.19.31"},
    };
    // Looped by index because many cases have the same texts, so only the index identifies the
    // failing one.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(coreStatusText(english(), c.state, c.version), c.en) << i;
        EXPECT_EQ(coreStatusText(russian(), c.state, c.version), c.ru) << i;
    }
}

TEST(SettingsRows, TheCoreSectionOnlyWhereTheUpdaterAppliesAndOnlyInTheAdvancedView) {
    SettingsInputs in = onMac(true, false);
    in.coreVersion = QStringLiteral("v1.19.31");
    in.appVersion = state::AsyncValue<AppVersionInfo>::data(AppVersionInfo{QStringLiteral("2.4.0")});
    // macOS: the updater never applies; About shows the core version instead.
    for (const bool advanced : {false, true}) {
        // The last round leaves `advanced` true, and the core rows read further down depend on
        // that.
        in.advanced = advanced;
        for (const SettingsSection& section : settingsSections(in, english())) {
            EXPECT_NE(section.id, kSettingsSectionCore);
        }
    }
    auto about = aboutRows(in, english());
    // Asserted before the rows are used by index.
    ASSERT_EQ(keysOf(about), (QStringList{"settings-app-version", "settings-core-version", "settings-licenses"}));
    EXPECT_EQ(about[0].value, "v2.4.0");
    EXPECT_EQ(about[1].title, "Mihomo core");
    EXPECT_EQ(about[1].value, "v1.19.31");
    EXPECT_EQ(about[2].label, "Open");
    EXPECT_EQ(aboutSummary(in), "v2.4.0");

    // From here on the updater applies. The core version then leaves the About rows and moves to
    // the core section, so it is not listed twice.
    in.coreUpdaterApplies = true;
    in.coreChannel = CoreChannel::alpha;
    in.coreAutoUpdate = false;
    EXPECT_EQ(keysOf(aboutRows(in, english())), (QStringList{"settings-app-version", "settings-licenses"}));
    EXPECT_EQ(keysOf(coreRows(in, english())), (QStringList{"core-check-now", "core-auto-update", "core-channel", "core-versions"}));
    // The summary joins the version and the channel. Further down, with the version gone, only the
    // channel is left and no separator precedes it.
    EXPECT_EQ(coreSummary(in, english()), "v1.19.31 · Alpha");
    const auto core = coreRows(in, english());
    // No status yet: the version stands in.
    EXPECT_EQ(core[0].subtitle, "v1.19.31");
    EXPECT_FALSE(core[1].checked);
    EXPECT_EQ(core[2].selected, "alpha");
    in.coreState = CoreUpdateState::of(CoreUpdatePhase::checking);
    EXPECT_EQ(coreRows(in, english())[0].subtitle, "Checking for updates…");
    // Without a version and without a state the first row has nothing to stand in, so its subtitle
    // is empty, not missing.
    in.coreVersion.reset();
    in.coreState.reset();
    EXPECT_EQ(coreRows(in, english())[0].subtitle, "");
    EXPECT_EQ(coreSummary(in, russian()), "Альфа");
    // The simple view hides the section: the version is shown nowhere then.
    in.advanced = false;
    EXPECT_TRUE(coreRows(in, english()).empty());
}

TEST(SettingsTexts, TheAppVersionWhileLoadingOnceReadAndWhenUnreadable) {
    using Version = state::AsyncValue<AppVersionInfo>;
    // The three stages stay distinguishable: nullopt while loading, the version with a leading "v"
    // once read, and a dash when reading failed.
    EXPECT_EQ(appVersionText(english(), Version::loading()), std::nullopt);
    EXPECT_EQ(appVersionText(english(), Version::data(AppVersionInfo{QStringLiteral("1.0.3")})), "v1.0.3");
    const Version unreadable = Version::failure(std::make_exception_ptr(AppVersionError("missing version")));
    EXPECT_EQ(appVersionText(english(), unreadable), "—");
    SettingsInputs in;
    in.appVersion = unreadable;
    // The summary has no room for the dash: both the failed and the loading state give an empty
    // one, while the row's own value tells them apart.
    EXPECT_EQ(aboutSummary(in), "");
    in.appVersion = Version::loading();
    EXPECT_EQ(aboutSummary(in), "");
    EXPECT_EQ(aboutRows(in, english())[0].value, std::nullopt);
}

TEST(SettingsScale, SnapsToTheStepWithinTheBounds) {
    // The step is 0.05 and the range 0.7 to 1.6. A half step rounds up: 1.125 is 22.5 steps,
    // becomes 23 and gives 1.15, while 1.124 gives 1.1. Values outside the range end at the nearer
    // bound, as 2.4 gives 1.6.
    struct Case {
        double wanted;
        double snapped;
    };
    for (const Case c : {Case{1.1333, 1.15}, Case{1.0333, 1.05}, Case{1.124, 1.1}, Case{1.125, 1.15}, Case{0.5, 0.7},
                         Case{0.675, 0.7}, Case{1.65, 1.6}, Case{2.4, 1.6}, Case{1.15, 1.15}, Case{0.75, 0.75}}) {
        // Compared with a tolerance because multiples of 0.05 have no exact binary form.
        EXPECT_NEAR(snapUiScale(c.wanted), c.snapped, 1e-9) << c.wanted;
    }
    EXPECT_EQ(uiScalePercentText(1.0833), "108%");
    // In floating point 1.005 times 100 comes out just below 100.5, so simply rounding that
    // product would give 100%. The expected 101% pins the decimal reading of the value.
    EXPECT_EQ(uiScalePercentText(1.005), "101%");
    EXPECT_EQ(uiScalePercentText(0.7), "70%");
}

TEST(SettingsScale, TheStepperLabelAndWhatEachStepAsksFor) {
    struct Case {
        // An invalid variant stands for the automatic scale. A valid one wins over `inUse` for
        // both the label and the steps, which the later cases show by giving a different scale in
        // use.
        QVariant manual;
        double inUse;
        const char* label;
        double plus;
        double minus;
    };
    // A step adds or subtracts 0.05 and then snaps. From the automatic 1.0833, plus gives 1.1333
    // and snaps to 1.15, and minus gives 1.0333 and snaps to 1.05. At 1.6 and 0.7 the outward step
    // returns the bound itself.
    const std::vector<Case> cases = {
        {QVariant(), 1.0833, "Auto · 108%", 1.15, 1.05},
        {QVariant(1.6), 1.0, "160%", 1.6, 1.55},
        {QVariant(0.7), 1.0, "70%", 0.75, 0.7},
        {QVariant(1.0), 1.3, "100%", 1.05, 0.95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        UiScaleStep step;
        step.setManual(c.manual);
        step.setInUse(c.inUse);
        step.setAutoLabel(QStringLiteral("Auto"));
        EXPECT_EQ(step.automatic(), !c.manual.isValid());
        EXPECT_EQ(step.label(), c.label);
        EXPECT_NEAR(step.stepped(1), c.plus, 1e-9);
        EXPECT_NEAR(step.stepped(-1), c.minus, 1e-9);
    }
}

TEST(SettingsCoreVersions, TheScrollOffsetBringsTheActiveRowIntoView) {
    // The active row is brought in as the last visible one. For row 10 with 5 visible, rows 6 to
    // 10 are shown, so the offset is 6 × 50 = 300. A row already among the first five, no active
    // row (-1) or a row height of zero leaves the list at the top.
    struct Case {
        int active;
        int count;
        int visible;
        double height;
        double offset;
    };
    for (const Case c : {Case{10, 12, 5, 50, 300}, Case{4, 12, 5, 50, 0}, Case{11, 12, 5, 50, 350}, Case{2, 3, 6, 50, 0},
                         Case{-1, 12, 5, 50, 0}, Case{10, 12, 5, 0, 0}, Case{5, 12, 5, 48.5, 48.5}}) {
        EXPECT_DOUBLE_EQ(activeRowScrollOffset(c.active, c.count, c.visible, c.height), c.offset)
            << c.active << "/" << c.count << " " << c.visible;
    }
    // Only whole rows count: 275 / 50 is 5.5 and gives 5. There is at least one row even when the
    // room is smaller than that, as with 30.
    EXPECT_EQ(coreVersionsVisibleRows(275, 50), 5);
    EXPECT_EQ(coreVersionsVisibleRows(30, 50), 1);
    EXPECT_EQ(coreVersionsVisibleRows(300, 50), 6);
}

} // namespace
} // namespace tarvel
