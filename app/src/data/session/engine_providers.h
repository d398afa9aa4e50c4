#pragma once

#include "connection/connection_controller.h"
#include "state/state.h"
#include "vpn_engine/vpn_engine.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tarvel {

/// The one engine of the process: a `MacosVpnEngine` whose log, kill switch, direct rules,
/// secret and traffic-block flags come from the state graph. Disposed with the container.
extern const state::FutureProvider<std::shared_ptr<VpnEngine>> engineProvider;
/// The one connection controller, over the engine and the remembered session note.
extern const state::FutureProvider<std::shared_ptr<ConnectionController>> connectionControllerProvider;
/// Whether the engine can hold a traffic block (false while it loads).
extern const state::Provider<bool> canHoldTrafficProvider;
/// Whether a session outlives the application (only an in-process core does not).
extern const state::Provider<bool> sessionOutlivesAppProvider;
/// Keeps the kill-switch release listener alive: turning the switch off lifts a held block.
extern const state::Provider<state::NoValue> killSwitchReleaseProvider;

/// The controller's exit decision for `group`: the exit choice with the stored pinned exit.
/// Any failure answers false (no switch).
QCoro::Task<bool> decideExit(state::Ref ref, QString group);

/// The reason given when turning the kill switch off lifts a held block.
inline constexpr const char* kKillSwitchOffReason = "the user turned the kill switch off";

/// Where child cores work: "vpn_app_core-<user id>" in the system's temporary folder, made on
/// the way and kept owner-only (0700), since that folder is shared between the host's users.
/// None when the folder cannot be this user's own (another user's, or not a plain folder).
[[nodiscard]] std::optional<QString> sidecarWorkDir();

} // namespace tarvel
