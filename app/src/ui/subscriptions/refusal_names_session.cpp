/*
 * Decides whether the session's current failure is the refusal stored on a given subscription,
 * comparing first the failure's kind and code, then the connection and the connected id, and
 * offers that answer for the active subscription as a provider.
 */
#include "ui/subscriptions/refusal_names_session.h"

#include "data/session/connection_providers.h"
#include "data/session/session_failure_providers.h"
#include "data/subscriptions/subscription_providers.h"
#include "state/state.h"

namespace tarvel {

bool refusalNamesSession(const state::Ref& ref, const SubscriptionProfile& profile) {
    const std::optional<SessionFailure> failure = ref.watch(currentSessionFailureProvider);
    if (!failure || failure->kind != SessionFailureKind::subscriptionRefused) {
        return false;
    }
    // A profile without a stored error is ruled out first, so it cannot match whatever code the
    // failure carries.
    if (!profile.lastRefreshError || failure->code != profile.lastRefreshError) {
        return false;
    }
    if (!ref.watch(isConnectedProvider)) {
        return false;
    }
    return ref.watch(connectedProfileIdProvider) == profile.id;
}

const state::Provider<bool> activeRefusalNamesSessionProvider{
    "activeRefusalNamesSessionProvider", [](state::Ref ref) {
        const std::optional<SubscriptionProfile> active = ref.watch(activeProfileProvider);
        return active && refusalNamesSession(ref, *active);
    }};

} // namespace tarvel
