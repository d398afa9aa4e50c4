#pragma once

#include "connection/connection_ui_state.h"
#include "data/traffic/active_connections_notifier.h"
#include "state/state.h"
#include "vpn_engine/engine_state.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace tarvel {

/// The controller's connection state: its current state first, then every state it publishes.
extern const state::StreamProvider<ConnectionUiState> connectionStateProvider;
/// The engine state of the latest connection state; `disconnected` while there is none.
extern const state::Provider<EngineState> engineStateProvider;
/// Whether the latest connection state is `connected`.
extern const state::Provider<bool> isConnectedProvider;
/// Whether the exit answered its last probe; none while unknown or without a state.
extern const state::Provider<std::optional<bool>> exitAnswersProvider;
/// The pinned exit of a selector group, none when there is none.
extern const state::Family<QString, state::FutureProvider<std::optional<QString>>> pinnedExitProvider;
/// The open connections while the connections screen watches and a session is connected.
extern const state::NotifierProvider<ActiveConnectionsNotifier> activeConnectionsProvider;

/// Pins `node` as the exit of `group` and makes `pinnedExitProvider(group)` read it again: the
/// one call of every place that pins an exit.
QCoro::Task<void> savePinnedExit(state::ProviderContainer& container, QString group, QString node);

} // namespace tarvel
