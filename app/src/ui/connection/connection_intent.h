#pragma once

#include "vpn_engine/engine_state.h"

#include <QString>

namespace tarvel {

class AppLocalizations;

/// What the power button or the tray toggle does in an engine state.
enum class ConnectionIntent { connect, disconnect };

/// `disconnect` while connected or connecting, `connect` while disconnected or failed.
[[nodiscard]] ConnectionIntent connectionIntentFor(EngineState state);

/// The toggle's label: "Connect" or "Disconnect".
[[nodiscard]] QString connectionIntentLabel(const AppLocalizations& catalogue, ConnectionIntent intent);

} // namespace tarvel
