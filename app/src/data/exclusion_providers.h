#pragma once

#include "data/bypass_rules_notifier.h"
#include "data/excluded_apps_notifier.h"
#include "state/state.h"

namespace tarvel {

/// The user's bypass rules.
extern const state::AsyncNotifierProvider<BypassRulesNotifier> bypassRulesProvider;
/// The applications excluded from the tunnel.
extern const state::AsyncNotifierProvider<ExcludedAppsNotifier> excludedAppsProvider;

} // namespace tarvel
