#pragma once

namespace tarvel {

/// Host platforms the client tells apart: `macos` is the host; `ios` is the only one with a
/// local-network permission.
enum class AppPlatform { macos, ios };

/// The platform this build runs as. Every build reports macOS, so the macOS paths also run
/// (against the stand-ins) where the client is built elsewhere.
[[nodiscard]] AppPlatform hostAppPlatform();

} // namespace tarvel
