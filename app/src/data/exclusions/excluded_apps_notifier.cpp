/*
 * Keeps the excluded applications by loading them from the store and replacing the whole list on
 * each change. Changes are queued through mutate, so change() compares against the list its
 * predecessors left. Both edits end in commitApps, which cleans the list before saving.
 */
#include "data/exclusions/excluded_apps_notifier.h"

#include "data/application/base_providers.h"
#include "data/exclusions/excluded_apps_store.h"
#include "data/exclusions/exclusion_providers.h"

namespace tarvel {

QCoro::Task<QStringList> ExcludedAppsNotifier::build() {
    auto self = sharedSelf<ExcludedAppsNotifier>();
    auto store = ref().read(excludedAppsStoreProvider);
    auto loading = store->load();
    QStringList apps = co_await loading;
    co_return apps;
}

QCoro::Task<void> ExcludedAppsNotifier::setExcluded(QString app, bool excluded) {
    auto self = sharedSelf<ExcludedAppsNotifier>();
    auto queued = mutate<void>([this, app = std::move(app), excluded] { return change(app, excluded); });
    co_await queued;
}

QCoro::Task<void> ExcludedAppsNotifier::change(QString app, bool excluded) {
    QStringList apps = current();
    // Asking to exclude a listed app, or to include an unlisted one, ends here with no save and no
    // re-apply.
    if (apps.contains(app) == excluded) {
        co_return;
    }
    if (excluded) {
        apps.append(app);
    } else {
        apps.removeAll(app);
    }
    auto committing = commitApps(std::move(apps));
    co_await committing;
}

QCoro::Task<void> ExcludedAppsNotifier::clear() {
    auto self = sharedSelf<ExcludedAppsNotifier>();
    auto queued = mutate<void>([this] { return commitApps({}); });
    co_await queued;
}

QCoro::Task<void> ExcludedAppsNotifier::commitApps(QStringList apps) {
    // The same cleaned list is saved and published, so the state shown never differs from what was
    // handed to the store.
    const QStringList cleaned = sanitizeExcludedApps(apps, ref().read(platformCapabilitiesProvider).perAppExclusion);
    auto store = ref().read(excludedAppsStoreProvider);
    auto committing = commit(cleaned, [store, cleaned] { return store->save(cleaned); });
    co_await committing;
}

} // namespace tarvel
