#pragma once

#include "bypass/bypass_store.h"
#include "data/exclusions/bypass_rules_notifier.h"
#include "data/exclusions/excluded_apps_notifier.h"
#include "data/exclusions/excluded_apps_store.h"
#include "data/exclusions/exclusion_apply_scheduler.h"
#include "state/state.h"

#include <memory>

namespace tarvel {

/// Where the bypass rules are kept: "bypass_rules.json" in the support folder.
extern const state::Provider<std::shared_ptr<BypassStore>> bypassStoreProvider;
/// The user's bypass rules.
extern const state::AsyncNotifierProvider<BypassRulesNotifier> bypassRulesProvider;
/// Where the excluded applications are kept: in memory (empty) on a host without per-application
/// exclusion, else "excluded_apps.json" for the host's mode.
extern const state::Provider<std::shared_ptr<ExcludedAppsStore>> excludedAppsStoreProvider;
/// The applications excluded from the tunnel.
extern const state::AsyncNotifierProvider<ExcludedAppsNotifier> excludedAppsProvider;
/// Re-applies saved exclusion changes to a running session.
extern const state::Provider<std::shared_ptr<ExclusionApplyScheduler>> exclusionApplyProvider;

} // namespace tarvel
