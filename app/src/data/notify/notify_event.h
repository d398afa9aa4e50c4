#pragma once

#include "notify/notification_severity.h"

#include <array>
#include <span>
#include <string_view>

namespace tarvel {

/// One kind of event that reaches the user through `notify`: its code (the log view renders the
/// event again from it), how much it matters, whether it always reaches the desktop, and the
/// parameters it carries.
struct NotifyEvent {
    std::string_view code;
    NotificationSeverity severity = NotificationSeverity::info;
    bool escalate = false;
    std::span<const std::string_view> params;
};

namespace notify_event_params {
inline constexpr std::array<std::string_view, 1> held{"held"};
inline constexpr std::array<std::string_view, 1> cause{"cause"};
inline constexpr std::array<std::string_view, 2> coreVersion{"version", "wentBack"};
inline constexpr std::array<std::string_view, 5> subscriptionNotice{"name", "key", "boundDevice", "boundDeviceNo",
                                                                    "expire"};
inline constexpr std::array<std::string_view, 1> applyFailed{"applyFailed"};
} // namespace notify_event_params

namespace notify_events {
using enum NotificationSeverity;
namespace p = notify_event_params;
inline constexpr NotifyEvent sessionConnected{"sessionConnected", info, false, {}};
inline constexpr NotifyEvent sessionDisconnected{"sessionDisconnected", info, false, {}};
/// "held": "true" or "false".
inline constexpr NotifyEvent sessionLost{"sessionLost", critical, false, p::held};
inline constexpr NotifyEvent exitSilent{"exitSilent", critical, false, {}};
inline constexpr NotifyEvent trafficUnprotected{"trafficUnprotected", critical, false, {}};
/// "cause": the TUN failure cause's name.
inline constexpr NotifyEvent tunRecoveryFailed{"tunRecoveryFailed", critical, false, p::cause};
/// "wentBack": "true" or "false".
inline constexpr NotifyEvent coreVersionChanged{"coreVersionChanged", info, false, p::coreVersion};
/// "boundDevice", "boundDeviceNo" and "expire" only when known.
inline constexpr NotifyEvent subscriptionNotice{"subscriptionNotice", important, true, p::subscriptionNotice};
/// "applyFailed": "true" or "false".
inline constexpr NotifyEvent routingModeChangeFailed{"routingModeChangeFailed", important, true, p::applyFailed};
inline constexpr NotifyEvent protectInstallFailed{"protectInstallFailed", important, false, {}};
inline constexpr NotifyEvent serviceRemoved{"serviceRemoved", important, false, {}};
inline constexpr NotifyEvent serviceRemoveFailed{"serviceRemoveFailed", important, false, {}};
/// The service went, but the capture mode it leaves for could not be saved.
inline constexpr NotifyEvent serviceRemovedModeUnsaved{"serviceRemovedModeUnsaved", important, false, {}};
} // namespace notify_events

/// Every event the application notifies about.
inline constexpr std::array<NotifyEvent, 13> kNotifyEvents{
    notify_events::sessionConnected,   notify_events::sessionDisconnected,  notify_events::sessionLost,
    notify_events::exitSilent,         notify_events::trafficUnprotected,   notify_events::tunRecoveryFailed,
    notify_events::coreVersionChanged, notify_events::subscriptionNotice,   notify_events::routingModeChangeFailed,
    notify_events::protectInstallFailed, notify_events::serviceRemoved,  notify_events::serviceRemoveFailed,
    notify_events::serviceRemovedModeUnsaved,
};

} // namespace tarvel
