/*
 * Runs the application's background chores and turns their outcomes into log lines and
 * notifications. The starters claim their place in the process-wide `Started` record and launch
 * step coroutines detached, while the functions returning a task hand the same kind of coroutine
 * to the caller. A subscription tick first refreshes what is due and then announces the resulting
 * state; the core's version is announced by comparing it with the one last stored. State lives in
 * the providers, the settings store and `Started`, and the step coroutines reach it through the
 * Ref from `servicesRef`.
 */
#include "data/application/app_services.h"

#include <algorithm>

#include "base/detached.h"
#include "data/logs/app_log_line.h"
#include "data/settings/app_settings_store.h"
#include "data/core_update/core_version_news.h"
#include "data/navigation/nav_selection_notifier.h"
#include "data/notify/notification_localizations.h"
#include "data/notify/notify_providers.h"
#include "data/session/session_failure_providers.h"
#include "data/subscriptions/subscription_announcer.h"
#include "data/settings/stored_settings.h"
#include "data/core_update/core_update_providers.h"
#include "data/core_update/core_update_schedule.h"
#include "data/session/engine_providers.h"
#include "data/logs/event_log_sink_provider.h"
#include "data/logs/log_notifier.h"
#include "data/subscriptions/subscription_providers.h"
#include "lifecycle/first_frame.h"
#include "mihomo/core_pid_file.h"
#include "i18n/app_formats.h"
#include "subscription/refresh_subscription.h"
#include "texts/subscription_headline.h"

namespace tarvel {

using state::Ref;

namespace {

/// A handle on the state graph for work that outlives the call that started it: a Ref of a
/// provider that is never rebuilt, so it stays valid as long as the container.
struct ServicesScope {
    Ref ref;
};

// Nothing is watched in the callback, which is what keeps this provider from being rebuilt. Making
// it depend on another provider could end the Ref under chores that are still running.
const state::Provider<std::shared_ptr<ServicesScope>> servicesScopeProvider(
    "appServicesScopeProvider", [](Ref ref) { return std::make_shared<ServicesScope>(ServicesScope{ref}); });

/// The handle, or an unmounted one (on which every step fails and is swallowed) when the
/// container is gone: nothing here fails towards its caller.
Ref servicesRef(state::ProviderContainer& container) {
    try {
        return container.read(servicesScopeProvider)->ref;
    } catch (...) {
        return Ref();
    }
}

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

// Shared by the whole process, not kept per container: the flags raised for one container also
// hold back a start for another, until `resetAppServicesForTests` clears them.
Started& started() {
    static Started s;
    return s;
}

// The Ref is a by-value parameter here and in the other step coroutines, so the frame owns a copy
// that survives the caller's return at the first suspension.
QCoro::Task<void> hydrateSteps(Ref ref) {
    try {
        const std::shared_ptr<EventLogSink> sink = ref.read(eventLogSinkProvider);
        if (!sink) {
            co_return;
        }
        auto reading = sink->readTail(kHydratedLogEntries);
        std::vector<LogEntry> older = co_await reading;
        // With nothing read back the log store is left untouched.
        if (!older.empty()) {
            ref.notifier(logStoreProvider)->hydrate(std::move(older));
        }
    } catch (...) {
        // The log then holds this run's entries only.
    }
}

QCoro::Task<void> repairSteps(Ref ref) {
    try {
        // A null capture means there is no system proxy to look after, and the chore ends without
        // a trace.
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

// Only a reap that reports a stopped core writes a line; a missing work directory, a reap that
// found nothing and a failure all stay silent.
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

// The gates are asked in order, and each answer is awaited before the next provider is touched: a
// platform without the updater never loads the settings, and a switched-off update never loads the
// channel or reads the updater.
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
        // Copied before the first suspension. The updater may change phase while the settings
        // load, but the decision is about the state the caller reacted to.
        const CoreUpdatePhase phase = updater->state().phase;
        auto applying = ref.future(coreUpdaterAppliesProvider);
        const bool applies = co_await applying;
        auto enabling = ref.future(coreAutoUpdateProvider);
        const bool enabled = co_await enabling;
        // The four conditions must agree: `available`, applicable, enabled and not the first
        // state. If the user has switched automatic updates off, an available update stays where
        // it is.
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

// Compares the core's present version with the one last stored, stores the present one and then
// notifies. With no readable version it ends before touching the store, so the earlier version
// remains the basis for the next comparison.
QCoro::Task<void> coreVersionSteps(Ref ref) {
    try {
        // Read afresh: an update or a rollback may have changed the core since the last read.
        ref.invalidate(coreVersionProvider);
        auto reading = ref.future(coreVersionProvider);
        const std::optional<QString> current = co_await reading;
        if (!current) {
            co_return;
        }
        const std::shared_ptr<AppSettingsStore> store = ref.read(appSettingsStoreProvider);
        auto loading = store->loadAnnouncedCoreVersion();
        const std::optional<QString> previous = co_await loading;
        const std::optional<CoreVersionChange> change = coreVersionNews(previous, *current);
        // Stored after the comparison, which needs the old value, and before the notification. If
        // saving throws, nothing is announced and the next run finds the same change; once saved,
        // the change is not announced a second time. It is also stored when there is no news, so a
        // first run leaves a basis for later ones.
        auto saving = store->saveAnnouncedCoreVersion(*current);
        co_await saving;
        if (!change) {
            co_return;
        }
        const bool wentBack = change->news == CoreVersionNews::wentBack;
        const AppLocalizations& catalogue = notificationLocalizations(ref);
        const QString text =
            wentBack ? catalogue.eventCoreVersionWentBack(change->version) : catalogue.eventCoreVersionUpdated(change->version);
        const Notify notify = ref.read(notifyProvider);
        notify(notify_events::coreVersionChanged, text,
               {{QStringLiteral("version"), change->version},
                {QStringLiteral("wentBack"), wentBack ? QStringLiteral("true") : QStringLiteral("false")}});
    } catch (...) {
        // The next connect tries again.
    }
}

// Turns a profile's headline into what the announcer needs: a key, a text and extra event
// parameters. Nullopt means that the profile has nothing to announce at `now`.
std::optional<SubscriptionAnnouncer::Headline> announcedHeadline(const AppLocalizations& catalogue,
                                                                  const SubscriptionProfile& profile, Timestamp now) {
    const auto headline = subscriptionHeadline(catalogue, profile, now,
                                               [&catalogue](Timestamp time) { return formatDateYmd(catalogue, time); });
    if (!headline) {
        return std::nullopt;
    }
    SubscriptionAnnouncer::Headline result;
    result.key = headline->key;
    result.text = headline->text;
    // The device parameters are added only when the profile has them, so a reader of the event
    // must expect either to be absent.
    if (profile.boundDevice) {
        result.eventParams.append({QStringLiteral("boundDevice"), *profile.boundDevice});
    }
    if (profile.boundDeviceNo) {
        result.eventParams.append({QStringLiteral("boundDeviceNo"), QString::number(*profile.boundDeviceNo)});
    }
    // The expiry goes along only with the `endingSoon` headline; under another key it is left out
    // even when the profile knows it.
    if (headline->key == QLatin1String("endingSoon") && profile.userinfo && profile.userinfo->expire) {
        result.eventParams.append({QStringLiteral("expire"), profile.userinfo->expire->toIso8601()});
    }
    return result;
}

// Copies the store's map of subscription id to headline key into the announcer's own container
// type; `saveNotices` is the way back. The store is passed by value to keep it alive while the
// load is suspended.
QCoro::Task<SubscriptionAnnouncer::Notices> loadNotices(std::shared_ptr<AppSettingsStore> store) {
    auto loading = store->loadSubscriptionNotices();
    const std::map<QString, QString> stored = co_await loading;
    SubscriptionAnnouncer::Notices notices;
    for (const auto& [id, key] : stored) {
        notices.insert(id, key);
    }
    co_return notices;
}

// Writes the complete set it is given, not a difference, so `notices` must also contain the
// entries that did not change.
QCoro::Task<void> saveNotices(std::shared_ptr<AppSettingsStore> store, SubscriptionAnnouncer::Notices notices) {
    std::map<QString, QString> stored;
    for (auto it = notices.cbegin(); it != notices.cend(); ++it) {
        stored.emplace(it.key(), it.value());
    }
    auto saving = store->saveSubscriptionNotices(std::move(stored));
    co_await saving;
}

// The action attached to a subscription notice. It may run long after the announcement, hence the
// guard around the state access.
void openSubscriptions(const Ref& ref) {
    try {
        ref.notifier(navSelectionProvider)->setState(NavId::subscriptions);
    } catch (...) {
        // The window is gone; there is nothing to show.
    }
}

// Wires a `SubscriptionAnnouncer` to the repository, the settings store and the notifications,
// then runs it once. One `now` serves the whole run, so all headlines are judged at the same
// instant.
QCoro::Task<void> subscriptionAnnouncementSteps(Ref ref) {
    try {
        const AppLocalizations& catalogue = notificationLocalizations(ref);
        const Timestamp now = ref.read(wallClockProvider)->now();
        const std::shared_ptr<SubscriptionRepository> repository = ref.read(subscriptionRepositoryProvider);
        const std::shared_ptr<AppSettingsStore> store = ref.read(appSettingsStoreProvider);
        const Notify notify = ref.read(notifyProvider);
        // The callbacks own copies of the shared pointers and the Ref but hold the catalogue by
        // reference. The announcer lives in this coroutine's frame, so the run must be awaited
        // here and not handed on.
        const SubscriptionAnnouncer announcer(
            [repository] { return repository->getAll(); },
            [&catalogue, now](const SubscriptionProfile& profile) { return announcedHeadline(catalogue, profile, now); },
            [store] { return loadNotices(store); },
            [store](SubscriptionAnnouncer::Notices notices) { return saveNotices(store, std::move(notices)); },
            [notify, ref](const QString& name, const QString& text, const QString& key,
                          const SubscriptionAnnouncer::EventParams& params) {
                // Name and key come first, then the headline's own parameters: a profile "Home"
                // ending soon yields name, key and, after any device entries, expire.
                LogEventParams eventParams = {{QStringLiteral("name"), name}, {QStringLiteral("key"), key}};
                eventParams.append(params);
                notify(notify_events::subscriptionNotice, name + QStringLiteral(" \u2014 ") + text, std::move(eventParams),
                       [ref] { openSubscriptions(ref); });
            });
        auto running = announcer.run();
        co_await running;
    } catch (...) {
        // Unsaved notices come again on the next run.
    }
}

// Refreshes first, announces second. The order matters because a refresh can change the very data
// the headlines are made from.
QCoro::Task<void> subscriptionTick(Ref ref) {
    try {
        const Timestamp now = ref.read(wallClockProvider)->now();
        auto repository = ref.read(subscriptionRepositoryProvider);
        auto service = ref.read(subscriptionServiceProvider);
        std::shared_ptr<SubscriptionRefreshObserver> observer = ref.read(sessionFailureTrackerProvider);
        auto refreshing = refreshDueSubscriptions(now, std::move(observer), repository, service);
        co_await refreshing;
    } catch (...) {
        // The announcements still run: what the pass stored before failing is news too.
    }
    // Outside the `try`, so it runs after a failed pass too. It reads the clock and the repository
    // anew and therefore sees what the refresh has just stored.
    auto announcing = subscriptionAnnouncementSteps(ref);
    co_await announcing;
}

} // namespace

void hydrateEventLog(state::ProviderContainer& container) {
    // Tests and raises the flag in one step, before any work starts; a second call returns even if
    // the first run failed.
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
        // If the handle is unmounted or the clock cannot be read, the exception leaves
        // `coreUpdate` null, so a later call may try again.
        s.coreUpdate = std::make_unique<CoreUpdateSchedule>([ref] { return checkSteps(ref); },
                                                            ref.read(wallClockProvider));
    } catch (...) {
        return;
    }
    CoreUpdateSchedule* schedule = s.coreUpdate.get();
    // The schedule exists from now on but is started only after the first frame. The lambda does
    // not own it: the raw pointer is first compared and used only while `Started` still holds that
    // schedule.
    afterFirstFrame([schedule] {
        // A reset for tests may have dropped this schedule meanwhile.
        if (started().coreUpdate.get() == schedule) {
            schedule->start();
        }
    });
}

void startSubscriptionAutoRefresh(state::ProviderContainer& container) {
    Started& s = started();
    // A flag guards this start, not the timer: the timer is set only further down, after steps
    // that can throw.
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
    // Holds the Ref by value because it outlives this call, and is used twice: by the timer and
    // for the first frame.
    auto tick = [ref] { startDetached(subscriptionTick(ref), QStringLiteral("subscription refresh tick")); };
    // This period is how often the profiles are looked through; a profile's own
    // `updateIntervalHours` decides whether it is fetched.
    s.subscriptionTimer = s.subscriptionClock->periodic(kSubscriptionRefreshInterval, tick);
    // Gives a first pass soon after the start instead of one full period later.
    afterFirstFrame(tick);
}

QCoro::Task<void> checkCoreForUpdate(state::ProviderContainer& container) {
    return checkSteps(servicesRef(container));
}

// Not claimed in `Started`, so it can run after each connect; the stored version is what prevents
// repeated news.
QCoro::Task<void> announceCoreVersion(state::ProviderContainer& container) {
    return coreVersionSteps(servicesRef(container));
}

QCoro::Task<void> announceSubscriptionState(state::ProviderContainer& container) {
    return subscriptionAnnouncementSteps(servicesRef(container));
}

QCoro::Task<void> takeDeferredCoreUpdate(state::ProviderContainer& container, bool firstState) {
    return deferredUpdateSteps(servicesRef(container), firstState);
}

bool isSubscriptionDue(Timestamp updatedAt, std::int64_t intervalHours, Timestamp now) {
    // Whole minutes, cut towards zero: 23 h 59 min 59 s is not yet 24 h.
    const std::int64_t minutes = (now.micros() - updatedAt.micros()) / (60LL * 1000 * 1000);
    // A 12 hour interval needs 720 minutes: 11 h 59 min 59 s gives 719 and waits, 12 h gives 720
    // and is due. When `updatedAt` lies after `now` the count is zero or negative, so a positive
    // interval is not due.
    return minutes >= intervalHours * 60;
}

// Walks the subscriptions one at a time, by id. The ids are fixed at the start, so a profile added
// during the pass waits for the next one, while the records themselves are read again before each
// fetch.
QCoro::Task<void> refreshDueSubscriptions(Timestamp now, std::shared_ptr<SubscriptionRefreshObserver> observer,
                                          std::shared_ptr<SubscriptionRepository> repository,
                                          std::shared_ptr<SubscriptionService> service) {
    auto loading = repository->getAll();
    const QList<SubscriptionProfile> profiles = co_await loading;
    QStringList ids;
    for (const SubscriptionProfile& profile : profiles) {
        ids.append(profile.id);
    }
    for (const QString& id : ids) {
        // Each fetch takes a while: take the record as it stands now, not as the pass found it.
        auto reading = repository->getAll();
        const QList<SubscriptionProfile> current = co_await reading;
        const auto found = std::find_if(current.begin(), current.end(),
                                        [&id](const SubscriptionProfile& p) { return p.id == id; });
        // Deleted while an earlier fetch was running: without this check the pass would go on with
        // a record that no longer exists.
        if (found == current.end()) {
            continue;
        }
        // A copy of the fresh record. If it was refreshed elsewhere during the pass, its
        // `updatedAt` now lies after `now`, so the test below finds it not due and it is not
        // fetched twice.
        const SubscriptionProfile profile = *found;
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
    // The timer goes before the clock its handle refers to. Assigning a new `Started` alone would
    // replace the members in declaration order, the clock first.
    s.subscriptionTimer.reset();
    s.subscriptionClock.reset();
    s.coreUpdate.reset();
    s = Started();
}

} // namespace tarvel
