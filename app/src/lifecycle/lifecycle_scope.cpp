#include "lifecycle/lifecycle_scope.h"

#include "base/detached.h"
#include "base/stream.h"
#include "data/logs/app_log_line.h"
#include "data/session/engine_providers.h"
#include "data/host/release_host_state.h"
#include "data/subscriptions/subscription_providers.h"

#include <coroutine>
#include <exception>
#include <memory>
#include <utility>

namespace tarvel::lifecycle_detail {

using state::Ref;

namespace {

struct Scope {
    Ref ref;
};

const state::Provider<std::shared_ptr<Scope>> lifecycleScopeProvider(
    "sessionLifecycleScopeProvider", [](Ref ref) { return std::make_shared<Scope>(Scope{ref}); });

/// Shared by the awaited task, which may outlive the wait, and the wait itself.
struct Race {
    bool over = false;
    bool finished = false;
    std::exception_ptr failure;
    std::coroutine_handle<> waiter;
    std::unique_ptr<TimerHandle> timer;

    void end(bool inTime, std::exception_ptr error) {
        if (over) {
            return;
        }
        over = true;
        finished = inTime;
        failure = std::move(error);
        // Resumed on a fresh turn: this may run inside the timer's own callback, which the waiter
        // then destroys.
        if (auto handle = std::exchange(waiter, {})) {
            detail::postToEventLoop([handle] { handle.resume(); });
        }
    }
};

QCoro::Task<void> drive(QCoro::Task<void> task, std::shared_ptr<Race> race) {
    std::exception_ptr failure;
    try {
        co_await task;
    } catch (...) {
        failure = std::current_exception();
    }
    race->end(true, failure);
}

struct RaceAwaiter {
    Race* race;
    bool await_ready() const noexcept { return race->over; }
    void await_suspend(std::coroutine_handle<> handle) { race->waiter = handle; }
    void await_resume() const noexcept {}
};

} // namespace

Ref lifecycleRef(state::ProviderContainer& container) {
    try {
        return container.read(lifecycleScopeProvider)->ref;
    } catch (...) {
        return Ref();
    }
}

QCoro::Task<void> releaseHostStateSteps(Ref ref, QString reason) {
    try {
        std::shared_ptr<VpnEngine> engine;
        try {
            auto building = ref.future(engineProvider);
            engine = co_await building;
        } catch (...) {
            // No engine, no traffic block: the resolver and the proxy still go back.
        }
        auto* block = dynamic_cast<ReleasableTrafficBlock*>(engine.get());
        HostReleaseStep resolverRelease;
        try {
            if (std::shared_ptr<MacosDnsCapture> capture = ref.read(dnsCaptureProvider)) {
                resolverRelease = [capture]() -> QCoro::Task<void> {
                    auto releasing = capture->release();
                    co_await releasing;
                };
            }
        } catch (...) {
        }
        HostReleaseStep proxyRelease;
        try {
            if (std::shared_ptr<WindowsSystemProxy> proxy = ref.read(systemProxyCaptureProvider)) {
                proxyRelease = [proxy]() -> QCoro::Task<void> {
                    auto releasing = proxy->release();
                    co_await releasing;
                };
            }
        } catch (...) {
        }
        auto log = [ref](const QString& line) { addAppLogLine(ref, QStringLiteral("core"), line, LogLevel::info); };
        // `engine` keeps the block alive until the hand-back is over.
        auto releasing = releaseHostState(block, log, resolverRelease, proxyRelease, reason);
        co_await releasing;
    } catch (...) {
        // The hand-back never fails towards the exit.
    }
}

QCoro::Task<bool> finishWithin(QCoro::Task<void> task, std::shared_ptr<Clock> clock, Duration limit) {
    auto race = std::make_shared<Race>();
    // Armed first, so a task that ends at once finds it and cancels it.
    race->timer = clock->singleShot(limit, [weak = std::weak_ptr<Race>(race)] {
        if (auto held = weak.lock()) {
            held->end(false, nullptr);
        }
    });
    startDetached(drive(std::move(task), race), QStringLiteral("bounded wait"));
    RaceAwaiter awaiter{race.get()};
    co_await awaiter;
    race->timer.reset();
    if (race->failure) {
        std::rethrow_exception(race->failure);
    }
    co_return race->finished;
}

} // namespace tarvel::lifecycle_detail
