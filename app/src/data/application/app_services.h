#pragma once

#include "base/timestamp.h"
#include "state/state.h"
#include "connection/subscription_refresh_observer.h"
#include "subscription/subscription_repository.h"
#include "subscription/subscription_service.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace tarvel {

// The background duties of the application. The root view starts them once per process on its
// first build, in this order: `hydrateEventLog`, `repairStaleSystemProxy`, `reapOrphanedCore`,
// `startCoreUpdateWatch`, `startSubscriptionAutoRefresh`. Each returns at once, its work runs in
// the background and a second call in the same process does nothing. Nothing here fails towards
// its caller; the timers run for the whole process.

/// How often stored subscriptions are looked at for a due refresh.
inline constexpr std::chrono::seconds kSubscriptionRefreshInterval{1800};
/// How many entries of the event-log file come back into the application log at start.
inline constexpr int kHydratedLogEntries = 500;

/// Puts the last entries of the event-log file in front of what was logged so far.
void hydrateEventLog(state::ProviderContainer& container);
/// Hands back a system proxy an earlier run left taken over (only where the host captures one).
void repairStaleSystemProxy(state::ProviderContainer& container);
/// Removes what an earlier run's core left in the core work folder.
void reapOrphanedCore(state::ProviderContainer& container);
/// Starts the daily core-update check after the first frame: one at once, then one a day.
void startCoreUpdateWatch(state::ProviderContainer& container);
/// Starts the half-hourly subscription refresh and announcements, with one tick after the first
/// frame.
void startSubscriptionAutoRefresh(state::ProviderContainer& container);

/// One automatic core-update check: nothing unless updates apply here and are on.
QCoro::Task<void> checkCoreForUpdate(state::ProviderContainer& container);
/// At a connect: tells the user once that the core version changed since the last connect, and
/// remembers the version (also the first one, which gives no notice).
QCoro::Task<void> announceCoreVersion(state::ProviderContainer& container);
/// Tells the user once about each new headline of a stored subscription (refused, expired, used
/// up, ending soon); the headlines announced are remembered in the settings file.
QCoro::Task<void> announceSubscriptionState(state::ProviderContainer& container);
/// After a disconnect: applies an update the updater found available, unless `firstState` (the
/// state seen at start is no disconnect).
QCoro::Task<void> takeDeferredCoreUpdate(state::ProviderContainer& container, bool firstState);

/// Refreshes, one at a time and in list order, every stored subscription whose interval has
/// passed at `now` (whole minutes since its last update); one without an interval or an update
/// time is skipped. A refusal does not stop the pass; a failure to read the list does, and
/// reaches the caller.
QCoro::Task<void> refreshDueSubscriptions(Timestamp now, std::shared_ptr<SubscriptionRefreshObserver> observer,
                                          std::shared_ptr<SubscriptionRepository> repository,
                                          std::shared_ptr<SubscriptionService> service);

/// Whether a profile last updated at `updatedAt` with an interval of `intervalHours` is due at `now`.
[[nodiscard]] bool isSubscriptionDue(Timestamp updatedAt, std::int64_t intervalHours, Timestamp now);

/// Tests only: forgets that the duties were started and stops their timers.
void resetAppServicesForTests();

} // namespace tarvel
