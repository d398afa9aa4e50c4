/*
 * Connects the exclusion notifiers to their stores and to the re-apply scheduler. The notifiers
 * read the store providers to load and save, and after a published change call
 * requestExclusionApply, which passes the request to the scheduler. Both file stores get the
 * support folder and a callback that reports file trouble in the application log.
 */
#include "data/exclusions/exclusion_providers.h"

#include "data/logs/app_log_line.h"
#include "data/application/base_providers.h"
#include "data/application/directory_providers.h"
#include "data/exclusions/file_bypass_store.h"
#include "data/exclusions/file_excluded_apps_store.h"
#include "data/exclusions/memory_excluded_apps_store.h"

namespace tarvel {

// Runs after the save and the publishing, so an exception other than the disposed one reaches the
// caller of a change that is already stored.
void requestExclusionApply(const state::Ref& ref) {
    try {
        ref.read(exclusionApplyProvider)->request();
    } catch (const state::ProviderDisposedError&) {
        // The container is going away: there is no session left to re-apply to.
    }
}

namespace {

/// A store's word on a file that did not read, for the event log.
std::function<void(const QString&)> storeLog(const state::Ref& ref) {
    // The callback keeps its own copy of ref, since the store holds it beyond this call.
    return [ref](const QString& line) { addAppLogLine(ref, QStringLiteral("vpn"), line, LogLevel::warning); };
}

} // namespace

const state::Provider<std::shared_ptr<BypassStore>> bypassStoreProvider{
    "bypassStoreProvider", [](state::Ref ref) -> std::shared_ptr<BypassStore> {
        return std::make_shared<FileBypassStore>(ref.watch(appSupportDirProvider), storeLog(ref));
    }};

const state::AsyncNotifierProvider<BypassRulesNotifier> bypassRulesProvider{"bypassRulesProvider"};

const state::Provider<std::shared_ptr<ExcludedAppsStore>> excludedAppsStoreProvider{
    "excludedAppsStoreProvider", [](state::Ref ref) -> std::shared_ptr<ExcludedAppsStore> {
        // Watched, so a change of capabilities picks the kind of store anew.
        const PerAppExclusion mode = ref.watch(platformCapabilitiesProvider).perAppExclusion;
        if (mode == PerAppExclusion::none) {
            return std::make_shared<MemoryExcludedAppsStore>();
        }
        return std::make_shared<FileExcludedAppsStore>(ref.watch(appSupportDirProvider), mode, storeLog(ref));
    }};

const state::AsyncNotifierProvider<ExcludedAppsNotifier> excludedAppsProvider{"excludedAppsProvider"};

// The lambda passes no debounce, so the default of 1500 ms applies.
const state::Provider<std::shared_ptr<ExclusionApplyScheduler>> exclusionApplyProvider{
    "exclusionApplyProvider", [](state::Ref ref) { return makeExclusionApplyScheduler(ref); }};

} // namespace tarvel
