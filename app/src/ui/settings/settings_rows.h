#pragma once

#include "connection/routing_mode_apply_status.h"
#include "data/application/app_version_info.h"
#include "data/session/capture_mode.h"
#include "i18n/app_locale.h"
#include "mode/platform_capabilities.h"
#include "notify/notification_level.h"
#include "palette/color_palette.h"
#include "state/async_value.h"
#include "theme/theme_mode.h"
#include "update/core_channel.h"
#include "update/core_update_state.h"
#include "vpn_engine/routing_mode.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tarvel {

class AppLocalizations;

/// The identifiers of the section cards, in screen order.
inline constexpr const char* kSettingsSectionConnection = "settings-section-connection";
inline constexpr const char* kSettingsSectionAppearance = "settings-section-appearance";
inline constexpr const char* kSettingsSectionCore = "settings-section-core";
inline constexpr const char* kSettingsSectionAbout = "settings-section-about";

/// Everything the settings screen shows, as read from the providers (each loading value already
/// replaced by its stand-by value).
struct SettingsInputs {
    bool advanced = false;
    PlatformCapabilities host;
    bool helperService = false;
    bool removableHelper = false;
    /// The helper service answers its health check.
    bool protectionHealthy = false;
    std::optional<CaptureMode> captureMode;
    bool canHoldTraffic = false;
    bool dnsCapture = false;
    bool sessionOutlivesApp = false;
    RoutingMode routingMode = RoutingMode::rule;
    RoutingModeApplyStatus applyStatus = RoutingModeApplyStatus::idle;
    bool connectOnLaunch = false;
    bool keepProtectionOnQuit = true;
    bool autostart = false;
    bool killSwitch = false;
    qint64 bypassRules = 0;
    qint64 excludedApps = 0;
    QString brandName;

    ColorPalette palette = ColorPalette::builtIn();
    ThemeMode themeMode = ThemeMode::dark;
    std::optional<AppLocale> locale;
    NotificationLevel notificationLevel = NotificationLevel::normal;

    bool coreUpdaterApplies = false;
    std::optional<CoreUpdateState> coreState;
    std::optional<QString> coreVersion;
    bool coreAutoUpdate = true;
    CoreChannel coreChannel = CoreChannel::stable;
    state::AsyncValue<AppVersionInfo> appVersion;
};

/// Full protection in force: the helper service answers and the capture mode is the tunnel.
[[nodiscard]] bool fullProtectionInForce(const SettingsInputs& in);

/// One shown row: its key (the control's key where the row has one), texts and control state.
struct SettingsRow {
    QString key;
    QString title;
    /// Empty when the row has none.
    QString subtitle;
    /// A button's label.
    QString label;
    /// The value at the row's end; none when the row shows none.
    std::optional<QString> value;
    /// A switch's state.
    bool checked = false;
    /// A segmented control's selected value (empty: nothing selected).
    QString selected;

    bool operator==(const SettingsRow&) const = default;
};

/// One section card: absent from the screen when it has no rows.
struct SettingsSection {
    QString id;
    QString title;
    QString summary;
    std::vector<SettingsRow> rows;
};

[[nodiscard]] std::vector<SettingsRow> connectionRows(const SettingsInputs& in, const AppLocalizations& texts);
[[nodiscard]] QString connectionSummary(const SettingsInputs& in, const AppLocalizations& texts);
[[nodiscard]] std::vector<SettingsRow> appearanceRows(const SettingsInputs& in, const AppLocalizations& texts);
[[nodiscard]] QString appearanceSummary(const SettingsInputs& in, const AppLocalizations& texts);
/// Present only in the advanced view where the core updater applies.
[[nodiscard]] std::vector<SettingsRow> coreRows(const SettingsInputs& in, const AppLocalizations& texts);
[[nodiscard]] QString coreSummary(const SettingsInputs& in, const AppLocalizations& texts);
[[nodiscard]] std::vector<SettingsRow> aboutRows(const SettingsInputs& in, const AppLocalizations& texts);
[[nodiscard]] QString aboutSummary(const SettingsInputs& in);

/// The section cards in screen order, without those that have no rows.
[[nodiscard]] std::vector<SettingsSection> settingsSections(const SettingsInputs& in, const AppLocalizations& texts);

} // namespace tarvel
