#pragma once

#include "connection/session_failure.h"
#include "vpn_engine/engine_state.h"

#include <QString>

#include <optional>

namespace tarvel {

class AppLocalizations;

/// An exit is observed when it has a non-empty name.
[[nodiscard]] bool hasObservedExit(const std::optional<QString>& exitNode);
/// An exit is direct when its name, in upper case, is "DIRECT".
[[nodiscard]] bool isDirectExit(const std::optional<QString>& exitNode);

/// The word for a session's current problem: the silent exit, or the label of the refusal's alert.
[[nodiscard]] QString sessionFailureWord(const AppLocalizations& catalogue, const SessionFailure& failure);

/// The word for a connected session; the first that holds of: a direct exit, a failure, a silent
/// exit, an observed exit, else the plain "Connected".
[[nodiscard]] QString connectedStatusWord(const AppLocalizations& catalogue, const std::optional<QString>& exitNode,
                                          bool exitSilent, const std::optional<SessionFailure>& failure);

/// The status word of a session in the catalogue's language. In the error state `errorLine` is
/// shown when given (the tray gives the error code's text).
[[nodiscard]] QString sessionStatusWord(const AppLocalizations& catalogue, EngineState state,
                                        const std::optional<QString>& exitNode, bool exitSilent,
                                        const std::optional<SessionFailure>& failure,
                                        const std::optional<QString>& errorLine = std::nullopt);

} // namespace tarvel
