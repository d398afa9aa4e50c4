#pragma once

#include "data/notify/notify.h"
#include "data/session/tun_recovery_controller.h"
#include "notify/notification_level.h"
#include "platform/desktop_notification_service.h"
#include "platform/system_notifier.h"
#include "state/state.h"

#include <memory>
#include <optional>

namespace tarvel {

/// The `notify` function, built with the user's notification level (`normal` while it loads);
/// rebuilt on every change of the level.
extern const state::Provider<Notify> notifyProvider;
/// The host's notification service behind the system notifier.
extern const state::Provider<std::shared_ptr<DesktopNotificationService>> desktopNotificationServiceProvider;
/// The host's desktop notifier, titled with the brand; a click logs, raises the window and then
/// runs the message's action. None on a host without one.
extern const state::Provider<std::shared_ptr<SystemNotifier>> systemNotifierProvider;
/// The last failed TUN recovery, none at start; the home screen's TUN banner reads and clears it.
extern const state::StateProvider<std::optional<TunRecoveryOutcome>> tunRecoveryOutcomeProvider;

/// The debug-console line of a message the level does not admit.
[[nodiscard]] QString suppressedNotifyLine(NotificationSeverity severity, NotificationLevel level,
                                           const QString& message);

} // namespace tarvel
