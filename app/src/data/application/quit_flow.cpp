#include "data/application/quit_flow.h"

#include <coroutine>
#include <utility>

namespace tarvel {

namespace {

/// Shared by the release, which may outlive the flow, and the flow waiting for it or for the limit.
struct ReleaseWait {
    bool over = false; // the release ended or the limit passed
    std::coroutine_handle<> waiter;
    std::unique_ptr<TimerHandle> limit;

    void wake() {
        over = true;
        if (auto handle = std::exchange(waiter, {})) {
            handle.resume();
        }
    }
};

struct ReleaseWaitAwaiter {
    ReleaseWait* wait;
    bool await_ready() const noexcept { return wait->over; }
    void await_suspend(std::coroutine_handle<> handle) { wait->waiter = handle; }
    void await_resume() const noexcept {}
};

/// Runs the release to its end whatever becomes of the flow: the operation and the wait are owned by
/// this frame, so a release that hangs past the limit keeps what it needs alive.
QCoro::Task<void> driveRelease(std::function<QCoro::Task<void>()> release, std::shared_ptr<ReleaseWait> wait) {
    try {
        if (release) {
            auto task = release();
            co_await task;
        }
    } catch (...) {
        // A release that fails to start or fails while it runs does not hold up the exit.
    }
    if (!wait->over) {
        wait->limit.reset();
        wait->wake();
    }
}

} // namespace

QuitFlow::QuitFlow(PlatformCapabilities capabilities, QuitFlowOperations operations, bool dnsCapture,
                   std::shared_ptr<Clock> clock, Duration releaseLimit)
    : m_capabilities(capabilities), m_operations(std::move(operations)), m_dnsCapture(dnsCapture),
      m_clock(std::move(clock)), m_releaseLimit(releaseLimit) {}

QCoro::Task<void> QuitFlow::run() const {
    return quit(*this);
}

bool QuitFlow::sessionStays(bool keepProtection, bool outlives) const {
    if (!m_capabilities.desktopWindow || !m_capabilities.supportsVpn) {
        return true;
    }
    return m_capabilities.supportsTray && keepProtection && outlives && !m_dnsCapture;
}

QCoro::Task<void> QuitFlow::quit(QuitFlow self) {
    auto wait = std::make_shared<ReleaseWait>();
    // The limit is armed first, so a release that ends at once finds it and cancels it.
    wait->limit = self.m_clock->singleShot(self.m_releaseLimit, [weak = std::weak_ptr<ReleaseWait>(wait)] {
        if (auto held = weak.lock(); held && !held->over) {
            held->wake();
        }
    });
    driveRelease(self.m_operations.release, wait);
    ReleaseWaitAwaiter awaiter{wait.get()};
    co_await awaiter;

    try {
        auto keepTask = self.m_operations.keepProtection();
        const bool keepProtection = co_await keepTask;
        auto outlivesTask = self.m_operations.outlives();
        const bool outlives = co_await outlivesTask;
        if (self.sessionStays(keepProtection, outlives)) {
            co_return;
        }
        if (self.m_operations.sessionUnderWay()) {
            auto disconnect = self.m_operations.disconnect();
            co_await disconnect;
        }
    } catch (...) {
        // Nothing may keep the application from exiting.
    }
}

} // namespace tarvel
