#pragma once

#include "base/clock.h"
#include "service/tun_failure_cause.h"
#include "service/helper_status.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace tarvel {

/// What became of a TUN adapter that was not up after a connect.
struct TunRecoveryOutcome {
    TunFailureCause cause = TunFailureCause::unknown;
    /// The adapter came up only after the reconnect.
    bool reconnected = false;
    /// The helper's report of the core's last error.
    std::optional<QString> coreError;

    bool operator==(const TunRecoveryOutcome&) const = default;
};

/// Checks that the helper service brought the TUN adapter up; when not, reconnects once and polls
/// the status a few times before naming the cause. Built per use; `run` works on its own copy, so
/// the controller may go away while it runs.
class TunRecoveryController {
public:
    using StatusReader = std::function<QCoro::Task<HelperStatus>()>;
    using Reconnect = std::function<QCoro::Task<void>()>;
    /// Whether another VPN holds the tunnel adapter.
    using ConflictProbe = std::function<QCoro::Task<bool>()>;
    using Sleep = std::function<QCoro::Task<void>(Duration)>;

    TunRecoveryController(StatusReader readStatus, Reconnect reconnect, ConflictProbe probeConflict, Sleep sleep,
                          int attempts = 6, Duration interval = std::chrono::milliseconds(500));

    /// Never fails: a failed status read counts as a status with every flag false, a failed probe
    /// as no conflict, a failed reconnect is ignored.
    [[nodiscard]] QCoro::Task<TunRecoveryOutcome> run() const;

private:
    static QCoro::Task<TunRecoveryOutcome> recover(TunRecoveryController self);
    [[nodiscard]] QCoro::Task<HelperStatus> readStatus() const;

    StatusReader m_readStatus;
    Reconnect m_reconnect;
    ConflictProbe m_probeConflict;
    Sleep m_sleep;
    int m_attempts;
    Duration m_interval;
};

} // namespace tarvel
