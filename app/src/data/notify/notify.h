#pragma once

#include "data/logs/log_entry.h"
#include "data/notify/notify_event.h"
#include "notify/notification_severity.h"

#include <QString>

#include <functional>
#include <optional>

namespace tarvel {

/// One message handed to `notify`.
struct NotifyMessage {
    NotificationSeverity severity = NotificationSeverity::info;
    QString message;
    /// Also raise a desktop notification although the message is not critical.
    bool escalate = false;
    std::optional<QString> eventCode;
    LogEventParams eventParams;
    /// Runs when the user clicks the desktop notification.
    std::function<void()> onOpen;
};

/// The application's one way to tell the user about an event (the value of `notifyProvider`):
/// the message is always logged, shown in the window when the user's level admits it, and raised
/// on the desktop when critical or escalated. Returns at once and never fails; a default-made
/// one does nothing.
class Notify {
public:
    using Deliver = std::function<void(NotifyMessage)>;

    Notify() = default;
    explicit Notify(Deliver deliver) : m_deliver(std::move(deliver)) {}

    void operator()(NotificationSeverity severity, QString message, bool escalate = false,
                    std::optional<QString> eventCode = std::nullopt, LogEventParams eventParams = {},
                    std::function<void()> onOpen = {}) const;
    /// An event of `kNotifyEvents`: its severity, escalation and code come from there.
    void operator()(const NotifyEvent& event, QString message, LogEventParams eventParams = {},
                    std::function<void()> onOpen = {}) const;

private:
    Deliver m_deliver;
};

} // namespace tarvel
