#include "data/exclusion_providers.h"

namespace tarvel {

const state::AsyncNotifierProvider<BypassRulesNotifier> bypassRulesProvider{"bypassRulesProvider"};
const state::AsyncNotifierProvider<ExcludedAppsNotifier> excludedAppsProvider{"excludedAppsProvider"};

} // namespace tarvel
