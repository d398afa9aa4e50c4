#pragma once

#include "data/logs/log_level.h"
#include "data/settings/settings_notifier.h"
#include "notify/notification_level.h"
#include "state/notifier.h"
#include "theme/theme_mode.h"
#include "update/core_channel.h"
#include "view_mode/view_mode.h"

namespace tarvel {

// The settings that are one key of the settings file and nothing more, each with its default.

/// Whether the active subscription is connected at launch. Off unless stored.
using ConnectOnLaunchNotifier =
    StoredSettingNotifier<bool, &AppSettingsStore::loadConnectOnLaunch, &AppSettingsStore::saveConnectOnLaunch>;
extern const state::AsyncNotifierProvider<ConnectOnLaunchNotifier> connectOnLaunchProvider;

/// Whether the core updates itself in the background where the application manages its cores.
/// On unless a false is stored.
using CoreAutoUpdateNotifier =
    StoredSettingNotifier<bool, &AppSettingsStore::loadCoreAutoUpdate, &AppSettingsStore::saveCoreAutoUpdate>;
extern const state::AsyncNotifierProvider<CoreAutoUpdateNotifier> coreAutoUpdateProvider;

/// Whether a session that outlives the application keeps running after quitting. On unless stored.
using KeepProtectionOnQuitNotifier =
    StoredSettingNotifier<bool, &AppSettingsStore::loadKeepProtectionOnQuit, &AppSettingsStore::saveKeepProtectionOnQuit>;
extern const state::AsyncNotifierProvider<KeepProtectionOnQuitNotifier> keepProtectionOnQuitProvider;

/// The kill switch: with it on, a fail-closed hold lasts until a session returns. Off unless stored.
using KillSwitchNotifier = StoredSettingNotifier<bool, &AppSettingsStore::loadKillSwitch, &AppSettingsStore::saveKillSwitch>;
extern const state::AsyncNotifierProvider<KillSwitchNotifier> killSwitchProvider;

/// The release channel the core updates from, stored by name; `stable` unless "alpha" is stored.
using CoreChannelNotifier = NamedSettingNotifier<CoreChannel, CoreChannel::stable, &AppSettingsStore::loadCoreChannel,
                                                 &AppSettingsStore::saveCoreChannel, &coreChannelFromName, &coreChannelName>;
extern const state::AsyncNotifierProvider<CoreChannelNotifier> coreChannelProvider;

/// The lowest level the log view shows: the stored level of exactly that name, else `info`.
using LogFilterNotifier = NamedSettingNotifier<LogLevel, LogLevel::info, &AppSettingsStore::loadLogFilterLevel,
                                               &AppSettingsStore::saveLogFilterLevel, &parseLogLevel, &logLevelName>;
extern const state::AsyncNotifierProvider<LogFilterNotifier> logFilterLevelProvider;

/// How much the user wants to be told, stored by name under "notificationLevel"; a missing or
/// unknown name reads as `normal`.
using NotificationLevelNotifier =
    NamedSettingNotifier<NotificationLevel, NotificationLevel::normal, &AppSettingsStore::loadNotificationLevel,
                         &AppSettingsStore::saveNotificationLevel, &notificationLevelFromName, &notificationLevelName>;
extern const state::AsyncNotifierProvider<NotificationLevelNotifier> notificationLevelProvider;

/// The theme setting: the stored mode of exactly that name, else `dark`.
using ThemeModeNotifier = NamedSettingNotifier<ThemeMode, ThemeMode::dark, &AppSettingsStore::loadThemeMode,
                                               &AppSettingsStore::saveThemeMode, &themeModeFromName, &themeModeName>;
extern const state::AsyncNotifierProvider<ThemeModeNotifier> themeModeProvider;

/// The view mode the user pinned: the stored mode of exactly that name, else none (the mode
/// follows the active subscription). Setting none removes the key.
using PinnedViewModeNotifier = OptionalNamedSettingNotifier<ViewMode, &AppSettingsStore::loadViewMode,
                                                            &AppSettingsStore::saveViewMode, &viewModeFromName, &viewModeName>;
extern const state::AsyncNotifierProvider<PinnedViewModeNotifier> pinnedViewModeProvider;

} // namespace tarvel
