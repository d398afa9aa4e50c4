#include "platform/termination_guard.h"

#include "base/detached.h"

#include <QStringList>

#include <coroutine>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <utility>

namespace tarvel {

struct TerminationGuard::State {
    Log log;
    Log warn;
    Release release;
    std::chrono::milliseconds releaseLimit;
    std::vector<SignalStream> streams;
    Exit exit;
    std::shared_ptr<Clock> clock;
    Release settleLog;
    std::chrono::milliseconds settleLimit{0};
    std::vector<std::pair<QString, Subscription>> subscriptions;
    std::set<QString> refused;
    bool handling = false;
};

namespace {

const QString kPrefix = QStringLiteral("termination guard: ");

// The release's outcome within the limit: none when it finished, else why not.
struct Race {
    bool done = false;
    bool resumable = false;
    std::optional<QString> failure;
    std::coroutine_handle<> waiter;
    std::unique_ptr<TimerHandle> timer;
};

void finishRace(const std::shared_ptr<Race>& race, std::optional<QString> failure) {
    if (race->done) {
        return;
    }
    race->done = true;
    race->failure = std::move(failure);
    // Resume from a fresh turn of the loop: this may run inside the timer's own callback.
    detail::postToEventLoop([race] {
        race->timer.reset();
        race->resumable = true;
        if (auto h = std::exchange(race->waiter, {})) {
            h.resume();
        }
    });
}

QCoro::Task<void> runRelease(TerminationGuard::Release release, std::shared_ptr<Race> race) {
    try {
        auto task = release();
        co_await task;
        finishRace(race, std::nullopt);
    } catch (...) {
        finishRace(race, detail::describeCurrentException());
    }
}

QCoro::Task<std::optional<QString>> releaseWithin(TerminationGuard::Release release, std::chrono::milliseconds limit,
                                                  std::shared_ptr<Clock> clock) {
    auto race = std::make_shared<Race>();
    race->timer = clock->singleShot(limit, [race, limit] {
        finishRace(race, QStringLiteral("timed out after %1 ms").arg(limit.count()));
    });
    startDetached(runRelease(std::move(release), race), QStringLiteral("termination guard release"));
    struct Awaiter {
        Race* race;
        bool await_ready() const noexcept { return race->resumable; }
        void await_suspend(std::coroutine_handle<> h) { race->waiter = h; }
        void await_resume() const noexcept {}
    };
    Awaiter awaiter{race.get()};
    co_await awaiter;
    co_return race->failure;
}

QString describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (...) {
        return detail::describeCurrentException();
    }
}

// The log writes on a worker of its own: the process ends only once the lines logged so far are
// written, or the limit has passed.
QCoro::Task<void> exitAfterTheLog(std::shared_ptr<TerminationGuard::State> state) {
    if (state->settleLog) {
        auto settling = releaseWithin(state->settleLog, state->settleLimit, state->clock);
        co_await settling;
    }
    state->exit(0);
}

QCoro::Task<void> handleSignal(std::shared_ptr<TerminationGuard::State> state, QString name) {
    if (state->handling) {
        state->log(kPrefix + name + QStringLiteral(" again, exiting now"));
        auto exiting = exitAfterTheLog(state);
        co_await exiting;
        co_return;
    }
    state->handling = true;
    state->log(kPrefix + name + QStringLiteral(", handing the host back"));
    auto wait = releaseWithin(state->release, state->releaseLimit, state->clock);
    const auto failure = co_await wait;
    if (failure) {
        state->log(kPrefix + QStringLiteral("release did not finish (") + *failure + QStringLiteral(")"));
    }
    auto exiting = exitAfterTheLog(state);
    co_await exiting;
}

// Any failure of the handling itself is logged, never dropped.
QCoro::Task<void> guardedHandleSignal(std::shared_ptr<TerminationGuard::State> state, QString name) {
    try {
        auto task = handleSignal(state, name);
        co_await task;
    } catch (...) {
        state->log(kPrefix + detail::describeCurrentException());
    }
}

void refuse(const std::shared_ptr<TerminationGuard::State>& state, const QString& name, const QString& failure) {
    if (!state->refused.insert(name).second) {
        return;
    }
    state->warn(kPrefix + QStringLiteral("this host does not deliver a signal (") + failure + QStringLiteral(")"));
    for (auto it = state->subscriptions.begin(); it != state->subscriptions.end(); ++it) {
        if (it->first == name) {
            auto subscription = std::move(it->second);
            state->subscriptions.erase(it);
            subscription.cancel();
            break;
        }
    }
}

} // namespace

TerminationGuard::TerminationGuard(Log log, Log warn, Release release, std::chrono::milliseconds releaseLimit,
                                   std::vector<SignalStream> streams, Exit exitFn, std::shared_ptr<Clock> clock,
                                   Release settleLog, std::chrono::milliseconds settleLimit)
    : m_state(std::make_shared<State>()) {
    m_state->log = std::move(log);
    m_state->warn = std::move(warn);
    m_state->release = std::move(release);
    m_state->releaseLimit = releaseLimit;
    m_state->streams = std::move(streams);
    m_state->exit = exitFn ? std::move(exitFn) : Exit([](int status) { exitProcess(status); });
    m_state->clock = std::move(clock);
    m_state->settleLog = std::move(settleLog);
    m_state->settleLimit = settleLimit;
}

TerminationGuard::~TerminationGuard() {
    m_state->subscriptions.clear();
}

void TerminationGuard::install() {
    std::weak_ptr<State> weak = m_state;
    for (const auto& signal : m_state->streams) {
        const QString name = signal.name;
        std::optional<QString> failedToSubscribe;
        try {
            auto subscription = signal.events.listen(
                [weak, name](const QString&) {
                    if (auto state = weak.lock()) {
                        startDetached(guardedHandleSignal(state, name), kPrefix + name);
                    }
                },
                [weak, name](std::exception_ptr error) {
                    if (auto state = weak.lock()) {
                        refuse(state, name, describe(error));
                    }
                });
            m_state->subscriptions.emplace_back(name, std::move(subscription));
        } catch (...) {
            failedToSubscribe = detail::describeCurrentException();
        }
        if (failedToSubscribe) {
            refuse(m_state, name, *failedToSubscribe);
        }
    }
}

QCoro::Task<void> TerminationGuard::dispose() {
    auto subscriptions = std::exchange(m_state->subscriptions, {});
    for (auto& [name, subscription] : subscriptions) {
        subscription.cancel();
    }
    co_return;
}

QStringList TerminationGuard::watchedSignals() const {
    QStringList names;
    for (const auto& [name, subscription] : m_state->subscriptions) {
        names << name;
    }
    return names;
}

void TerminationGuard::exitProcess(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace tarvel
