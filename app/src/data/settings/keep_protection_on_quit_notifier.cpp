/*
 * Defines the one shared provider for the keep-protection-on-quit switch.
 */
#include "data/settings/keep_protection_on_quit_notifier.h"

namespace tarvel {

const state::AsyncNotifierProvider<KeepProtectionOnQuitNotifier> keepProtectionOnQuitProvider("keepProtectionOnQuitProvider");

} // namespace tarvel
