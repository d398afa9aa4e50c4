#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

namespace tarvel {

/// One silent reconnect after the tunnel was lost, single-flight: a loss reported while a recovery
/// runs is logged and dropped. One instance lives for the whole process.
class SessionRecovery {
public:
    using Log = std::function<void(const QString&)>;
    /// Whether there was something to reconnect.
    using ReconnectAttempt = std::function<QCoro::Task<bool>()>;

    /// Answers whether the tunnel is back. The lost notice comes only after a failed or empty retry;
    /// a retry that fails with StaleSessionStep (the user stopped meanwhile) ends quietly. Never fails.
    QCoro::Task<bool> onSessionLost(Log log, std::function<void()> notifyLost, ReconnectAttempt reconnect);

    [[nodiscard]] bool running() const { return m_running; }

private:
    bool m_running = false;
};

} // namespace tarvel
