/*
 * Keeps the notification level in the store as its name, so a missing name and one that
 * notificationLevelFromName does not know both come out as normal; save hands back the store's own
 * task.
 */
#include "data/settings/notification_level_notifier.h"

namespace tarvel {

QCoro::Task<NotificationLevel> NotificationLevelNotifier::load(AppSettingsStore& store) {
    auto loading = store.loadNotificationLevel();
    const std::optional<QString> name = co_await loading;
    co_return name ? notificationLevelFromName(*name).value_or(NotificationLevel::normal) : NotificationLevel::normal;
}

QCoro::Task<void> NotificationLevelNotifier::save(AppSettingsStore& store, NotificationLevel value) {
    return store.saveNotificationLevel(notificationLevelName(value));
}

const state::AsyncNotifierProvider<NotificationLevelNotifier> notificationLevelProvider("notificationLevelProvider");

} // namespace tarvel
