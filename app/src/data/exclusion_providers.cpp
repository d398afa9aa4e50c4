/*
 * Wires the exclusion lists to their storage and to the scheduler that re-applies them. The bypass
 * store is file-based, while the excluded-apps store depends on the host's per-application mode.
 * Both take the support folder through a watched provider, so a new folder gives new stores.
 */
#include "data/exclusion_providers.h"

#include "data/base_providers.h"
#include "data/directory_providers.h"
#include "data/file_bypass_store.h"
#include "data/file_excluded_apps_store.h"
#include "data/memory_excluded_apps_store.h"

namespace tarvel {

// Swallows only the disposed error; any other exception reaches the caller.
void requestExclusionApply(const state::Ref& ref) {
    try {
        ref.read(exclusionApplyProvider)->request();
    } catch (const state::ProviderDisposedError&) {
        // The container is going away: there is no session left to re-apply to.
    }
}

const state::Provider<std::shared_ptr<BypassStore>> bypassStoreProvider{
    "bypassStoreProvider", [](state::Ref ref) -> std::shared_ptr<BypassStore> {
        return std::make_shared<FileBypassStore>(ref.watch(appSupportDirProvider));
    }};

const state::AsyncNotifierProvider<BypassRulesNotifier> bypassRulesProvider{"bypassRulesProvider"};

const state::Provider<std::shared_ptr<ExcludedAppsStore>> excludedAppsStoreProvider{
    "excludedAppsStoreProvider", [](state::Ref ref) -> std::shared_ptr<ExcludedAppsStore> {
        const PerAppExclusion mode = ref.watch(platformCapabilitiesProvider).perAppExclusion;
        // With no per-application exclusion there is nothing to keep on disk, so the support
        // folder is not even looked up.
        if (mode == PerAppExclusion::none) {
            return std::make_shared<MemoryExcludedAppsStore>();
        }
        return std::make_shared<FileExcludedAppsStore>(ref.watch(appSupportDirProvider), mode);
    }};

const state::AsyncNotifierProvider<ExcludedAppsNotifier> excludedAppsProvider{"excludedAppsProvider"};

const state::Provider<std::shared_ptr<ExclusionApplyScheduler>> exclusionApplyProvider{
    "exclusionApplyProvider", [](state::Ref ref) { return makeExclusionApplyScheduler(ref); }};

} // namespace tarvel
