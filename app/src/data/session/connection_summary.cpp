/*
 * Folds the latest connection state, the traffic block flag and the session failure into one
 * comparable value. The last two are filled in even while no connection state exists, so a block
 * still shows then.
 */
#include "data/session/connection_summary.h"

#include "data/session/connection_providers.h"
#include "data/session/session_failure_providers.h"
#include "data/subscriptions/subscription_providers.h"

namespace tarvel {

const state::Provider<ConnectionSummary> connectionSummaryProvider{"connectionSummaryProvider", [](state::Ref ref) {
    ConnectionSummary summary;
    const auto connection = ref.watch(connectionStateProvider);
    if (const auto& state = connection.value()) {
        summary.errorCode = state->errorCode;
        summary.exitLatencyMs = state->latencyMs;
        summary.exitNode = state->exitNode;
        // Compares an optional with false: a known "no" gives true, while both "yes" and unknown
        // give false.
        summary.exitSilent = state->exitAnswers == false;
        summary.exitTarget = state->exitTarget;
        summary.state = state->state;
    }
    summary.trafficHeld = ref.watch(trafficBlockedProvider);
    summary.failure = ref.watch(currentSessionFailureProvider);
    return summary;
}};

} // namespace tarvel
