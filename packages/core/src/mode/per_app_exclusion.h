#pragma once

namespace tarvel {

/// How single applications are kept out of the VPN: not at all, by package identifiers through
/// the host's VPN service, or by direct-routing rules on their process paths (the macOS way).
enum class PerAppExclusion { none, appPackages, rules };

} // namespace tarvel
