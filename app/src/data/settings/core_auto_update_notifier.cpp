/*
 * Defines the one shared provider for the core auto-update switch.
 */
#include "data/settings/core_auto_update_notifier.h"

namespace tarvel {

const state::AsyncNotifierProvider<CoreAutoUpdateNotifier> coreAutoUpdateProvider("coreAutoUpdateProvider");

} // namespace tarvel
