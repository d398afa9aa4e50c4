#pragma once

#include "connection/session_failure.h"
#include "connection/session_failure_tracker.h"
#include "failover/channel_health.h"
#include "state/state.h"

#include <memory>
#include <optional>

namespace tarvel {

/// The one session-failure tracker; it asks for a refresh of the failing session's subscription
/// through `_refreshFailingSession`. Disposed with the provider.
extern const state::Provider<std::shared_ptr<SessionFailureTracker>> sessionFailureTrackerProvider;
/// The tracker's failure: its current value first, then every change.
extern const state::StreamProvider<std::optional<SessionFailure>> sessionFailureProvider;
/// The latest failure; none while there is none yet or on error.
extern const state::Provider<std::optional<SessionFailure>> currentSessionFailureProvider;
/// Feeds the tracker with the running session, the exit's answers and verdicts and the failover's
/// verdicts; no value, alive while the root view watches it.
extern const state::Provider<state::NoValue> sessionFailureWiringProvider;

/// Tells the tracker what a failover verdict means for the session: a lossy verdict (latency
/// failure or dead exit) while `engaged` acted, while `degraded` gave up; `healthy` after
/// `recovered` ends the episode. Every other verdict says nothing.
void forwardFailover(SessionFailureTracker& tracker, const ChannelHealth& health);

} // namespace tarvel
