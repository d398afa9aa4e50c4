/*
 * Loads the chosen subscription id from the settings store and, on a change, tells watchers before
 * the slower save.
 */
#include "data/subscriptions/profile_id_notifiers.h"

#include "data/application/base_providers.h"

namespace tarvel {

QCoro::Task<std::optional<QString>> SelectedProfileIdNotifier::build() {
    // Keeps the notifier alive while the coroutine is suspended.
    auto self = sharedSelf<SelectedProfileIdNotifier>();
    auto store = ref().watch(appSettingsStoreProvider);
    auto loading = store->loadSelectedProfileId();
    const std::optional<QString> id = co_await loading;
    co_return id;
}

QCoro::Task<void> SelectedProfileIdNotifier::set(QString id) {
    auto self = sharedSelf<SelectedProfileIdNotifier>();
    // Watchers see an empty id as none, while the store below receives the empty string itself.
    setValue(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
    auto store = ref().read(appSettingsStoreProvider);
    auto saving = store->saveSelectedProfileId(id);
    co_await saving;
}

} // namespace tarvel
