#pragma once

#include "state/state.h"

#include <qcoro/qcorotask.h>

namespace tarvel {

// The session's life beside the application's: taking over at start a session an earlier run left
// running, connecting on launch, the one silent recovery of a lost session, and (where the helper
// service runs the core) the check that the TUN adapter came up. The root view calls these; nothing
// here fails towards its caller, and every outcome is a log line or a notice.

/// Once per process, after the first frame: `adoptRunningSession` (a failure counts as not
/// adopted), then the connect on launch. Returns at once; later calls do nothing.
void maybeAdoptRunningSession(state::ProviderContainer& container);

/// Takes over a session that still runs (the macOS engine's adoption, or on the helper service a
/// reconnect of the running core); answers whether one was taken over.
QCoro::Task<bool> adoptRunningSession(state::ProviderContainer& container);

/// Called when the session was lost right after being connected: one silent reconnect of the active
/// subscription, else the "session lost" notice. One recovery runs at a time in the process; a loss
/// meanwhile is logged and dropped. Completes when the recovery is over.
QCoro::Task<void> recoverLostSession(state::ProviderContainer& container);

/// Called on every change to connected: only where a helper service runs the core, checks in the
/// background that the TUN adapter came up, and recovers it when not. Returns at once; a call while
/// a check runs does nothing.
void verifyTunUp(state::ProviderContainer& container);

/// Tests only: forgets that the adoption started and that a TUN check runs, and drops the process's
/// session recovery.
void resetSessionLifecycleForTests();

} // namespace tarvel
