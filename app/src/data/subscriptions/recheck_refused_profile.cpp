/*
 * Settles a connect by fetching once more when the last refresh was refused, and turns each
 * outcome into a decision instead of an exception.
 */
#include "data/subscriptions/recheck_refused_profile.h"

#include "base/detached.h"

namespace tarvel {

QCoro::Task<RefusedConnectDecision>
recheckRefusedProfile(SubscriptionProfile profile,
                      std::function<QCoro::Task<SubscriptionProfile>(const SubscriptionProfile&)> refetch) {
    // The action starts as `connect`, so only a SubscriptionException from the fetch changes it.
    RefusedConnectDecision decision;
    if (!profile.lastRefreshError) {
        decision.reason = QStringLiteral("no refusal on record");
        co_return decision;
    }
    // Set before the fetch, so all three outcomes carry it.
    decision.notable = true;
    try {
        // Called inside the try, so an exception thrown before a task exists is caught too;
        // `profile` lives in this coroutine's frame and outlasts the reference.
        auto task = refetch(profile);
        decision.refreshedProfile.emplace(co_await task);
        decision.reason = QStringLiteral("the provider served the subscription again");
    } catch (const SubscriptionException& e) {
        // Any code counts as a refusal, "sub_fetch_failed" too.
        decision.action = RefusedConnectAction::refuse;
        decision.reason = QStringLiteral("the provider refused again: ") + e.code();
        decision.failure = e;
    } catch (...) {
        decision.reason = QStringLiteral("could not reach the provider (") + detail::describeCurrentException() +
                          QStringLiteral(") — connecting with the stored config");
    }
    co_return decision;
}

} // namespace tarvel
