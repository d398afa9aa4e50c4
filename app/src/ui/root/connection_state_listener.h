#pragma once

#include "connection/connection_ui_state.h"
#include "state/state.h"

#include <optional>

namespace tarvel {

/// What the root does on a change of the connection state: the session log line, the
/// "Connected"/"Disconnected" notices (never for the state found at launch) and the follow-ups
/// (the core updater told of the start or the failure, the connected subscription forgotten, the
/// recovery of a session lost after being connected, the core-version notice, the TUN check, a
/// deferred core update). A change that keeps the engine state does nothing. Never fails; the
/// follow-ups run in the background.
void onConnectionStateChange(state::ProviderContainer& container,
                             const std::optional<state::AsyncValue<ConnectionUiState>>& previous,
                             const state::AsyncValue<ConnectionUiState>& next);

} // namespace tarvel
