/*
 * Defines the provider objects of the settings whose load and save come entirely from the
 * templates in settings_notifier.h. Each is a namespace-scope constant that the header declares
 * extern, which gives it external linkage despite const, and each is built with its own variable
 * name as the string argument.
 */
#include "data/settings/stored_settings.h"

namespace tarvel {

const state::AsyncNotifierProvider<ConnectOnLaunchNotifier> connectOnLaunchProvider("connectOnLaunchProvider");
const state::AsyncNotifierProvider<CoreAutoUpdateNotifier> coreAutoUpdateProvider("coreAutoUpdateProvider");
const state::AsyncNotifierProvider<KeepProtectionOnQuitNotifier> keepProtectionOnQuitProvider("keepProtectionOnQuitProvider");
const state::AsyncNotifierProvider<KillSwitchNotifier> killSwitchProvider("killSwitchProvider");
const state::AsyncNotifierProvider<CoreChannelNotifier> coreChannelProvider("coreChannelProvider");
const state::AsyncNotifierProvider<LogFilterNotifier> logFilterLevelProvider("logFilterLevelProvider");
const state::AsyncNotifierProvider<NotificationLevelNotifier> notificationLevelProvider("notificationLevelProvider");
const state::AsyncNotifierProvider<ThemeModeNotifier> themeModeProvider("themeModeProvider");
const state::AsyncNotifierProvider<PinnedViewModeNotifier> pinnedViewModeProvider("pinnedViewModeProvider");

} // namespace tarvel
