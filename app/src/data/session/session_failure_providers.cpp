/*
 * Feeds a SessionFailureTracker with what happens to the running session and publishes the failure
 * it arrives at. The wiring provider listens to the connection, the connected profile, the exit's
 * answers, the controller's verdicts and the channel health, and turns them into tracker calls.
 * When the tracker asks for a refresh, a detached coroutine fetches that session's subscription
 * and passes the tracker along to the refresh. The failure leaves through a stream provider, which
 * a plain provider flattens to one optional. Stream and wiring watch the same tracker provider, so
 * both work on one instance.
 */
#include "data/session/session_failure_providers.h"

#include "base/detached.h"
#include "data/application/base_providers.h"
#include "data/session/connection_providers.h"
#include "data/dns_fallback/dns_fallback_providers.h"
#include "data/session/engine_providers.h"
#include "data/logs/log_notifier.h"
#include "data/subscriptions/subscription_providers.h"
#include "state/stream_relay.h"
#include "subscription/refresh_subscription.h"

namespace tarvel {

namespace {

const QString kVpn = QStringLiteral("vpn");

void logVpn(const state::Ref& ref, const QString& line) {
    ref.notifier(logStoreProvider)->add(LogLevel::info, line, kVpn);
}

/// The tracker's refresh request: fetch the failing session's subscription again so the tracker
/// learns whether the provider now refuses it. A profile no longer stored ends it silently; so
/// does every failure.
QCoro::Task<void> _refreshFailingSession(state::Ref ref, std::weak_ptr<SessionFailureTracker> weakTracker,
                                         QString profileId) {
    try {
        auto repository = ref.read(subscriptionRepositoryProvider);
        auto loading = repository->getAll();
        const QList<SubscriptionProfile> profiles = co_await loading;
        // The iterator points into profiles, which lives in the coroutine's frame, so *found is
        // still valid when the refresh is started below.
        const auto found = std::find_if(profiles.begin(), profiles.end(),
                                        [&profileId](const SubscriptionProfile& p) { return p.id == profileId; });
        // Locked only after the list has loaded, because the tracker may have been destroyed
        // during that wait. The same wait is why ref has to be checked before it is used again.
        auto tracker = weakTracker.lock();
        if (found == profiles.end() || !tracker || !ref.mounted()) {
            co_return;
        }
        logVpn(ref, QStringLiteral("session: the exit is failing and the failover could not fix it - refreshing the "
                                   "subscription to learn why"));
        auto service = ref.read(subscriptionServiceProvider);
        auto refreshing = refreshSubscription(repository, service, *found, tracker);
        // Gives up this coroutine's own strong reference before the wait for the network, so that
        // the coroutine itself does not prolong the tracker's life.
        tracker.reset();
        const SubscriptionRefreshResult result = co_await refreshing;
        if (!ref.mounted()) {
            co_return;
        }
        // The error is tested first, so a result that carried both an error and a profile would be
        // logged by its error code.
        if (result.error) {
            logVpn(ref, QStringLiteral("session: the subscription refresh answered ") + result.error->code());
        } else if (!result.profile) {
            logVpn(ref, QStringLiteral("session: the subscription could not be reached"));
        } else {
            logVpn(ref, QStringLiteral("session: the subscription is still served"));
        }
    } catch (...) {
        // The tracker learns the answer through the refresh itself; nothing to report here.
    }
}

// Decides for both the engaged and the degraded branch of forwardFailover, so a reason added here
// changes when the tracker hears that the failover acted and also when it hears that it gave up.
bool lossy(FailoverReason reason) {
    return reason == FailoverReason::latencyFail || reason == FailoverReason::deadNoData;
}

/// What the wiring remembers between its listeners' calls.
struct WiringState {
    std::optional<QString> handedOver;
    Subscription verdicts;
};

// Hands the session to the tracker once per change of profile id, where not being connected counts
// as no id. Starting from an empty handedOver, connecting with profile "a" reports "a"; a later
// change to the same profile's other fields returns early; disconnecting reports nullopt.
void syncSession(const state::Ref& ref, SessionFailureTracker& tracker, WiringState& wiring) {
    const std::optional<SubscriptionProfile> profile =
        ref.read(isConnectedProvider) ? ref.read(connectedProfileProvider) : std::nullopt;
    const std::optional<QString> id = profile ? std::optional<QString>(profile->id) : std::nullopt;
    if (id == wiring.handedOver) {
        return;
    }
    // Remembered before the tracker is called, so a nested call for the same id would return at
    // the comparison above.
    wiring.handedOver = id;
    tracker.sessionChanged(id, ref.read(exitAnswersProvider), profile ? profile->lastRefreshError : std::nullopt);
    // A session that starts while the emergency tunnel carries it counts as one the failover acted in.
    if (id && ref.read(dnsFallbackEngagedProvider)) {
        tracker.failoverActed();
    }
}

} // namespace

void forwardFailover(SessionFailureTracker& tracker, const ChannelHealth& health) {
    if (health.phase == FailoverPhase::engaged && lossy(health.reason)) {
        tracker.failoverActed();
    } else if (health.phase == FailoverPhase::degraded && lossy(health.reason)) {
        tracker.failoverGaveUp();
    } else if (health.phase == FailoverPhase::healthy && health.reason == FailoverReason::recovered) {
        tracker.failoverRecovered();
    }
}

const state::Provider<std::shared_ptr<SessionFailureTracker>> sessionFailureTrackerProvider{
    "sessionFailureTrackerProvider", [](state::Ref ref) {
        // The request comes from inside the tracker's own update; the refresh runs detached.
        auto self = std::make_shared<std::weak_ptr<SessionFailureTracker>>();
        // The callback needs the tracker, which does not exist until this constructor returns, so
        // it holds a shared slot that is filled right afterwards. The slot is weak because a
        // strong pointer would form a cycle: the tracker owns the callback and the callback would
        // own the tracker.
        auto tracker = std::make_shared<SessionFailureTracker>(
            [ref, self](const QString& profileId) {
                startDetached(_refreshFailingSession(ref, *self, profileId), QStringLiteral("failing-session refresh"));
            },
            ref.read(wallClockProvider));
        *self = tracker;
        ref.onDispose([tracker] { tracker->dispose(); });
        return tracker;
    }};

const state::StreamProvider<std::optional<SessionFailure>> sessionFailureProvider{
    "sessionFailureProvider", [](state::Ref ref) -> QCoro::Task<Stream<std::optional<SessionFailure>>> {
        auto tracker = ref.watch(sessionFailureTrackerProvider);
        Stream<std::optional<SessionFailure>> stream =
            state::relayStartingWith(ref, tracker->current(), tracker->changes());
        co_return stream;
    }};

const state::Provider<std::optional<SessionFailure>> currentSessionFailureProvider{
    "currentSessionFailureProvider", [](state::Ref ref) -> std::optional<SessionFailure> {
        // Two levels of optional meet here: the outer one is empty while the stream has delivered
        // nothing, and the inner one is empty when the tracker reports no failure. Both come out
        // as nullopt, so readers cannot tell them apart.
        const auto failure = ref.watch(sessionFailureProvider);
        if (failure.hasError() || !failure.value()) {
            return std::nullopt;
        }
        return *failure.value();
    }};

const state::Provider<state::NoValue> sessionFailureWiringProvider{"sessionFailureWiringProvider", [](state::Ref ref) {
    auto tracker = ref.watch(sessionFailureTrackerProvider);
    auto wiring = std::make_shared<WiringState>();
    // Connection and profile can change in either order, so both listeners call syncSession, and
    // the shared WiringState keeps the second call from reporting the same session twice.
    ref.listen(isConnectedProvider, [ref, tracker, wiring](const std::optional<bool>&, const bool&) {
        syncSession(ref, *tracker, *wiring);
    });
    ref.listen(
        connectedProfileProvider,
        [ref, tracker, wiring](const auto&, const std::optional<SubscriptionProfile>&) {
            syncSession(ref, *tracker, *wiring);
        },
        true);
    // Passes on changes of the answer only; the value that holds when a session begins is read by
    // syncSession and goes in with sessionChanged.
    ref.listen(exitAnswersProvider, [tracker](const auto&, const std::optional<bool>& answers) {
        tracker->exitAnswersChanged(answers);
    });
    std::weak_ptr<SessionFailureTracker> weakTracker = tracker;
    ref.listen(
        connectionControllerProvider,
        [wiring, weakTracker](const auto&, const state::AsyncValue<std::shared_ptr<ConnectionController>>& next) {
            // The old controller's subscription ends before anything else, even when the new state
            // has no controller, so verdicts of a replaced controller no longer reach the tracker.
            wiring->verdicts.cancel();
            if (!next.value() || !*next.value()) {
                return;
            }
            wiring->verdicts = (*next.value())->exitVerdicts().listen([weakTracker](bool answered) {
                if (auto t = weakTracker.lock()) {
                    t->exitVerdict(answered);
                }
            });
        },
        true);
    // The subscription sits in WiringState, which the listeners share, so it is cancelled
    // explicitly when the provider goes.
    ref.onDispose([wiring] { wiring->verdicts.cancel(); });
    ref.listen(channelHealthProvider, [tracker](const auto&, const ChannelHealth& health) {
        forwardFailover(*tracker, health);
    });
    return state::NoValue();
}};

} // namespace tarvel
