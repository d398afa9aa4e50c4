/*
 * Packs the arguments into one NotifyMessage and passes it to the stored callable, absorbing what
 * that throws. The event overload forwards to the first one.
 */
#include "data/notify/notify.h"

namespace tarvel {

void Notify::operator()(NotificationSeverity severity, QString message, bool escalate,
                        std::optional<QString> eventCode, LogEventParams eventParams,
                        std::function<void()> onOpen) const {
    // Calling an empty std::function would throw, so a default-made object stops here.
    if (!m_deliver) {
        return;
    }
    try {
        m_deliver(NotifyMessage{severity, std::move(message), escalate, std::move(eventCode), std::move(eventParams),
                                std::move(onOpen)});
    } catch (...) {
        // Telling the user must never fail the caller's flow.
    }
}

// The event's code is converted with its explicit size, since a string_view need not end in a null
// character.
void Notify::operator()(const NotifyEvent& event, QString message, LogEventParams eventParams,
                        std::function<void()> onOpen) const {
    (*this)(event.severity, std::move(message), event.escalate,
            QString::fromUtf8(event.code.data(), static_cast<qsizetype>(event.code.size())), std::move(eventParams),
            std::move(onOpen));
}

} // namespace tarvel
