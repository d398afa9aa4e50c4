/*
 * Defines the one shared provider for the kill switch setting.
 */
#include "data/settings/kill_switch_notifier.h"

namespace tarvel {

const state::AsyncNotifierProvider<KillSwitchNotifier> killSwitchProvider("killSwitchProvider");

} // namespace tarvel
