#pragma once

#include "data/settings/settings_notifier.h"
#include "notify/notification_level.h"
#include "state/notifier.h"

namespace tarvel {

/// How much the user wants to be told, stored by name under "notificationLevel"; a missing or
/// unknown name reads as `normal`.
class NotificationLevelNotifier final : public SettingsNotifier<NotificationLevel> {
protected:
    QCoro::Task<NotificationLevel> load(AppSettingsStore& store) override;
    QCoro::Task<void> save(AppSettingsStore& store, NotificationLevel value) override;
};

extern const state::AsyncNotifierProvider<NotificationLevelNotifier> notificationLevelProvider;

} // namespace tarvel
