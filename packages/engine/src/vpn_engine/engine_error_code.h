#pragma once

#include <QLatin1StringView>

namespace tarvel {

/// The failure codes of `EngineException` and of `EngineStatus::errorCode`. Screens turn them into
/// localised text at display time; the codes themselves are never shown.
namespace EngineErrorCode {
/// A configuration does not parse or is not a mapping; the controller refused a write (400 or
/// more); the controller reports an unknown routing mode.
inline constexpr QLatin1StringView configInvalid{"config_invalid"};
/// The configuration to connect offers no proxy.
inline constexpr QLatin1StringView configNoProxy{"config_no_proxy"};
/// A controller read failed, no session holds a controller, or the controller stopped answering.
inline constexpr QLatin1StringView controllerUnreachable{"controller_unreachable"};
/// The core executable does not match its pinned digest.
inline constexpr QLatin1StringView coreIntegrityFailed{"core_integrity_failed"};
/// The core executable is neither shipped nor downloadable.
inline constexpr QLatin1StringView coreNotFound{"core_not_found"};
/// A connect failed with a failure that carries no code.
inline constexpr QLatin1StringView coreStartFailed{"core_start_failed"};
/// The system DNS could not be pointed at the core.
inline constexpr QLatin1StringView dnsCaptureFailed{"dns_capture_failed"};
/// The privileged helper's folders have a path that its install line cannot carry (a line break).
inline constexpr QLatin1StringView installPathUnsupported{"install_path_unsupported"};
/// The helper service did not answer in time or failed.
inline constexpr QLatin1StringView serviceUnavailable{"service_unavailable"};
/// The TUN device of a connected session went away.
inline constexpr QLatin1StringView tunnelDropped{"tunnel_dropped"};
/// The administrator prompt for the privileged install was refused or failed.
inline constexpr QLatin1StringView tunPrivilegeDenied{"tun_privilege_denied"};
} // namespace EngineErrorCode

} // namespace tarvel
