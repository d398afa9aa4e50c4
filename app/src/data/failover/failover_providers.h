#pragma once

#include "base/clock.h"
#include "data/dns_fallback/dns_fallback_auto_recovery.h"
#include "data/dns_fallback/dns_fallback_controller.h"
#include "data/failover/failover_controller.h"
#include "data/session/session_generation.h"
#include "failover/failover_policy.h"
#include "state/state.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace tarvel {

/// The waits of the failover loop and of the recovery probe; the defaults are the product's.
struct DnsFallbackTimings {
    /// The failover's thresholds and its tick (5 s).
    FailoverPolicy policy = FailoverPolicy::balanced();
    /// How often the recovery probes the normal channel.
    Duration recoveryInterval = std::chrono::seconds(120);
    /// How long the recovery's connect to the normal server may take.
    std::chrono::milliseconds probeTimeout = std::chrono::seconds(5);
};

/// The waits above; tests give shorter ones.
extern const state::Provider<DnsFallbackTimings> dnsFallbackTimingsProvider;
/// Makes a new "dnstt-client" carrier, the executable's path resolved at each call.
extern const state::Provider<DnsFallbackController::CarrierFactory> dnsTunnelCarrierFactoryProvider;
/// The one emergency-tunnel controller, over the connection controller.
extern const state::FutureProvider<std::shared_ptr<DnsFallbackController>> dnsFallbackControllerProvider;
/// Keeps a fresh failover controller running for every connected session; its value is the
/// controller held when it was built.
extern const state::Provider<std::shared_ptr<FailoverController>> failoverControllerProvider;
/// Disposes the carriers and clears both emergency flags when a tunnel session ends.
extern const state::Provider<state::NoValue> dnsFallbackSessionScopeProvider;
/// Runs the recovery probe while an automatic engagement carries the session; its value is the
/// recovery held when it was built.
extern const state::Provider<std::shared_ptr<DnsFallbackAutoRecovery>> dnsFallbackAutoRecoveryProvider;

// The steps below serve the session of `ticket` (the current one when none is given): once the
// user disconnects or quits, or that session ends, they stop at their next wait and connect,
// engage or fall back nothing.

/// Moves the session to the quickest other server of its group; any failure answers false.
QCoro::Task<bool> tryAlternateNode(state::Ref ref, std::optional<SessionGeneration::Ticket> ticket = std::nullopt);
/// Engages the emergency tunnel with the stored configuration when the capture mode allows it,
/// and raises the engaged flag; any failure answers false.
QCoro::Task<bool> autoEngageEmergency(state::Ref ref, std::optional<SessionGeneration::Ticket> ticket = std::nullopt);
/// Whether the normal server answers directly while the tunnel runs; never fails.
QCoro::Task<bool> probeNormalChannel(state::Ref ref);
/// Takes the tunnel down and reconnects the active subscription with its bypass rules and the
/// stored routing mode; stays disconnected without an active subscription. Failures propagate.
QCoro::Task<void> failbackToNormal(state::Ref ref, std::optional<SessionGeneration::Ticket> ticket = std::nullopt);

} // namespace tarvel
