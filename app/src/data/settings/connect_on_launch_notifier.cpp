/*
 * Defines the one shared provider for the connect-on-launch switch.
 */
#include "data/settings/connect_on_launch_notifier.h"

namespace tarvel {

const state::AsyncNotifierProvider<ConnectOnLaunchNotifier> connectOnLaunchProvider("connectOnLaunchProvider");

} // namespace tarvel
