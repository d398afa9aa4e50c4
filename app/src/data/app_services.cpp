/*
 * Runs the application's background chores against a provider container: loading older log
 * entries, handing back a stale system proxy, stopping a leftover core, and looking for core and
 * subscription updates. The starters claim their place in the process-wide `Started` record, take
 * a Ref from `servicesRef` and hand a step coroutine to a detached runner; the schedule and the
 * timer kept in `Started` begin further passes later. The step coroutines fetch what they need
 * from providers and swallow their exceptions, so one failing chore does not stop another.
 */
#include "data/app_services.h"

#include "base/detached.h"
#include "data/app_log_line.h"
#include "data/core_auto_update_notifier.h"
#include "data/core_channel_notifier.h"
#include "data/core_update_providers.h"
#include "data/core_update_schedule.h"
#include "data/engine_providers.h"
#include "data/event_log_sink_provider.h"
#include "data/log_notifier.h"
#include "data/subscription_providers.h"
#include "lifecycle/first_frame.h"
#include "mihomo/core_pid_file.h"
#include "subscription/refresh_subscription.h"

namespace tarvel {

using state::Ref;

namespace {

/// A handle on the state graph for work that outlives the call that started it: a Ref of a
/// provider that is never rebuilt, so it stays valid as long as the container.
struct ServicesScope {
    Ref ref;
};

// The callback watches nothing, so no change in another provider rebuilds it. A `watch` added here
// could cut off the Ref that running chores hold.
const state::Provider<std::shared_ptr<ServicesScope>> servicesScopeProvider(
    "appServicesScopeProvider", [](Ref ref) { return std::make_shared<ServicesScope>(ServicesScope{ref}); });

Ref servicesRef(state::ProviderContainer& container) { return container.read(servicesScopeProvider)->ref; }

/// What the starters did in this process.
struct Started {
    bool eventLog = false;
    bool systemProxy = false;
    bool orphanedCore = false;
    bool subscriptionRefresh = false;
    std::unique_ptr<CoreUpdateSchedule> coreUpdate;
    // Before the timer: its handle refers to the clock.
    std::shared_ptr<Clock> subscriptionClock;
    std::unique_ptr<TimerHandle> subscriptionTimer;
};

// One record for the process, made on first use and shared by whatever containers are passed in: a
// chore claimed for one container is not started again for another until
// `resetAppServicesForTests`.
Started& started() {
    static Started s;
    return s;
}

// Takes `ref` by value, like the other step coroutines: the copy lives in the coroutine frame and
// outlasts the caller's across a `co_await`.
QCoro::Task<void> hydrateSteps(Ref ref) {
    try {
        const std::shared_ptr<EventLogSink> sink = ref.read(eventLogSinkProvider);
        if (!sink) {
            co_return;
        }
        auto reading = sink->readTail(kHydratedLogEntries);
        std::vector<LogEntry> older = co_await reading;
        if (!older.empty()) {
            ref.notifier(logStoreProvider)->hydrate(std::move(older));
        }
    } catch (...) {
        // The log then holds this run's entries only.
    }
}

QCoro::Task<void> repairSteps(Ref ref) {
    try {
        const std::shared_ptr<WindowsSystemProxy> capture = ref.read(systemProxyCaptureProvider);
        if (!capture) {
            co_return;
        }
        auto repairing = capture->repairIfStale();
        co_await repairing;
    } catch (...) {
        // The next start tries again: the backup stays until a hand-back succeeds.
    }
}

// Without a work directory the chore ends silently. A line is logged only when the reap reports
// that it stopped a core, so an ordinary start adds nothing.
QCoro::Task<void> reapSteps(Ref ref) {
    try {
        const std::optional<QString> workDir = sidecarWorkDir();
        if (!workDir) {
            co_return;
        }
        auto reaping = reapOrphanOffThread(*workDir);
        const bool stopped = co_await reaping;
        if (stopped) {
            addAppLogLine(ref, QStringLiteral("core"), QStringLiteral("[core] stopped a core a previous run left behind"));
        }
    } catch (...) {
    }
}

// Passes three gates in turn: the updater must apply here, automatic updates must be on, and the
// channel must load. A later provider is asked only after the earlier gate opened, so a disabled
// updater costs no further reads.
QCoro::Task<void> checkSteps(Ref ref) {
    try {
        auto applying = ref.future(coreUpdaterAppliesProvider);
        const bool applies = co_await applying;
        if (!applies) {
            co_return;
        }
        auto enabling = ref.future(coreAutoUpdateProvider);
        const bool enabled = co_await enabling;
        if (!enabled) {
            co_return;
        }
        auto choosing = ref.future(coreChannelProvider);
        const CoreChannel channel = co_await choosing;
        const std::shared_ptr<CoreUpdater> updater = ref.read(coreUpdaterProvider);
        auto updating = updater->checkAndUpdate(channel, true);
        co_await updating;
    } catch (...) {
        // Tomorrow's check tries again.
    }
}

QCoro::Task<void> deferredUpdateSteps(Ref ref, bool firstState) {
    try {
        const std::shared_ptr<CoreUpdater> updater = ref.read(coreUpdaterProvider);
        // Taken before the first `co_await`: the decision rests on the phase at the time of the
        // call, even if the updater moves on while the settings load.
        const CoreUpdatePhase phase = updater->state().phase;
        auto applying = ref.future(coreUpdaterAppliesProvider);
        const bool applies = co_await applying;
        auto enabling = ref.future(coreAutoUpdateProvider);
        const bool enabled = co_await enabling;
        // With phase `available`, both settings true and `firstState` false the update runs; the
        // same values with `firstState` true end here.
        if (phase != CoreUpdatePhase::available || !applies || !enabled || firstState) {
            co_return;
        }
        auto choosing = ref.future(coreChannelProvider);
        const CoreChannel channel = co_await choosing;
        auto updating = updater->checkAndUpdate(channel, true);
        co_await updating;
    } catch (...) {
    }
}

// One pass over the subscriptions. The clock is read once, so all profiles are judged against the
// same instant however long the fetches take.
QCoro::Task<void> subscriptionTick(Ref ref) {
    try {
        const Timestamp now = ref.read(wallClockProvider)->now();
        auto repository = ref.read(subscriptionRepositoryProvider);
        auto service = ref.read(subscriptionServiceProvider);
        auto refreshing = refreshDueSubscriptions(now, nullptr, repository, service);
        co_await refreshing;
    } catch (...) {
        // The announcements still run: what the pass stored before failing is news too.
    }
}

} // namespace

void hydrateEventLog(state::ProviderContainer& container) {
    // `std::exchange` sets the flag and yields its old value in one step. The flag is up before
    // the work begins, so a repeated call returns here whether the first run is going, done or
    // failed.
    if (std::exchange(started().eventLog, true)) {
        return;
    }
    runDetached([&container] { return hydrateSteps(servicesRef(container)); }, QStringLiteral("event log hydration"));
}

void repairStaleSystemProxy(state::ProviderContainer& container) {
    if (std::exchange(started().systemProxy, true)) {
        return;
    }
    runDetached([&container] { return repairSteps(servicesRef(container)); }, QStringLiteral("system proxy repair"));
}

void reapOrphanedCore(state::ProviderContainer& container) {
    if (std::exchange(started().orphanedCore, true)) {
        return;
    }
    runDetached([&container] { return reapSteps(servicesRef(container)); }, QStringLiteral("orphaned core reap"));
}

void startCoreUpdateWatch(state::ProviderContainer& container) {
    Started& s = started();
    if (s.coreUpdate) {
        return;
    }
    try {
        const Ref ref = servicesRef(container);
        // The pointer is assigned only after the handle and the clock were both obtained; a throw
        // leaves it null, and a later call can try again.
        s.coreUpdate = std::make_unique<CoreUpdateSchedule>([ref] { return checkSteps(ref); },
                                                            ref.read(wallClockProvider));
    } catch (...) {
        return;
    }
    CoreUpdateSchedule* schedule = s.coreUpdate.get();
    afterFirstFrame([schedule] {
        // A reset for tests may have dropped this schedule meanwhile.
        if (started().coreUpdate.get() == schedule) {
            schedule->start();
        }
    });
}

void startSubscriptionAutoRefresh(state::ProviderContainer& container) {
    Started& s = started();
    if (std::exchange(s.subscriptionRefresh, true)) {
        return;
    }
    Ref ref;
    try {
        ref = servicesRef(container);
        s.subscriptionClock = ref.read(wallClockProvider);
    } catch (...) {
        return;
    }
    auto tick = [ref] { startDetached(subscriptionTick(ref), QStringLiteral("subscription refresh tick")); };
    // The period sets only how often due subscriptions are looked for; whether one is fetched
    // depends on its own `updateIntervalHours`.
    s.subscriptionTimer = s.subscriptionClock->periodic(kSubscriptionRefreshInterval, tick);
    // Without this extra tick the first pass would wait a whole period.
    afterFirstFrame(tick);
}

// The same gated check the schedule runs, but without a claim in `Started`, so it can be asked for
// repeatedly.
QCoro::Task<void> checkCoreForUpdate(state::ProviderContainer& container) {
    return checkSteps(servicesRef(container));
}

QCoro::Task<void> takeDeferredCoreUpdate(state::ProviderContainer& container, bool firstState) {
    return deferredUpdateSteps(servicesRef(container), firstState);
}

bool isSubscriptionDue(Timestamp updatedAt, std::int64_t intervalHours, Timestamp now) {
    // Whole minutes, cut towards zero: 23 h 59 min 59 s is not yet 24 h.
    const std::int64_t minutes = (now.micros() - updatedAt.micros()) / (60LL * 1000 * 1000);
    // An interval of 6 hours needs 360 minutes: 5 h 59 min 30 s gives 359 and is not due, 6 h
    // gives 360 and is. An `updatedAt` two hours ahead of `now` gives -120, so a positive interval
    // is not due until the clock catches up.
    return minutes >= intervalHours * 60;
}

// Works through the profiles one after another, from a list loaded once at the start. A profile
// without an interval or without a last update is left alone.
QCoro::Task<void> refreshDueSubscriptions(Timestamp now, std::shared_ptr<SubscriptionRefreshObserver> observer,
                                          std::shared_ptr<SubscriptionRepository> repository,
                                          std::shared_ptr<SubscriptionService> service) {
    auto loading = repository->getAll();
    const QList<SubscriptionProfile> profiles = co_await loading;
    for (const SubscriptionProfile& profile : profiles) {
        if (!profile.updateIntervalHours || !profile.updatedAt ||
            !isSubscriptionDue(*profile.updatedAt, *profile.updateIntervalHours, now)) {
            continue;
        }
        // Answers every refusal in its result; only an unexpected failure ends the pass.
        auto refreshing = refreshSubscription(repository, service, profile, observer);
        co_await refreshing;
    }
}

void resetAppServicesForTests() {
    Started& s = started();
    s.subscriptionTimer.reset();
    s.subscriptionClock.reset();
    s.coreUpdate.reset();
    // The assignment replaces members in declaration order, which would release the clock before
    // the timer whose handle refers to it; hence the resets by hand above, timer first.
    s = Started();
}

} // namespace tarvel
