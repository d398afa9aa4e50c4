/*
 * Turns "the adapter is not up" into an outcome in a fixed order: read the status, reconnect once,
 * poll, then probe for a conflict and classify. The collaborators are passed in as functions, and
 * exceptions from them are absorbed where they are called.
 */
#include "data/session/tun_recovery_controller.h"

#include <utility>

namespace tarvel {

TunRecoveryController::TunRecoveryController(StatusReader readStatus, Reconnect reconnect,
                                             ConflictProbe probeConflict, Sleep sleep, int attempts,
                                             Duration interval)
    : m_readStatus(std::move(readStatus)), m_reconnect(std::move(reconnect)),
      m_probeConflict(std::move(probeConflict)), m_sleep(std::move(sleep)), m_attempts(attempts),
      m_interval(interval) {}

QCoro::Task<TunRecoveryOutcome> TunRecoveryController::run() const {
    return recover(*this);
}

QCoro::Task<HelperStatus> TunRecoveryController::readStatus() const {
    try {
        auto task = m_readStatus();
        HelperStatus status = co_await task;
        co_return status;
    } catch (...) {
    }
    co_return HelperStatus{};
}

// self is taken by value, so it lives in the coroutine's frame; readStatus() then runs on that
// copy and not on the controller that run() was called on.
QCoro::Task<TunRecoveryOutcome> TunRecoveryController::recover(TunRecoveryController self) {
    auto first = self.readStatus();
    HelperStatus status = co_await first;
    if (status.tunUp) {
        co_return TunRecoveryOutcome{TunFailureCause::recovered, false, std::nullopt};
    }
    try {
        auto task = self.m_reconnect();
        co_await task;
    } catch (...) {
    }
    // The pause comes before each read, giving the adapter time after the reconnect. With the
    // defaults, 6 pauses of 500 ms add up to 3 s plus the reads themselves.
    for (int attempt = 0; attempt < self.m_attempts; ++attempt) {
        auto pause = self.m_sleep(self.m_interval);
        co_await pause;
        auto read = self.readStatus();
        status = co_await read;
        if (status.tunUp) {
            co_return TunRecoveryOutcome{TunFailureCause::recovered, true, std::nullopt};
        }
    }
    bool conflicting = false;
    try {
        auto task = self.m_probeConflict();
        conflicting = co_await task;
    } catch (...) {
    }
    // The cause and coreError come from the last poll alone; if that read failed, its default
    // status has replaced whatever an earlier poll reported.
    co_return TunRecoveryOutcome{classifyTunFailure(status, conflicting), false, status.coreError};
}

} // namespace tarvel
