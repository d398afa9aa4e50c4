#pragma once

#include <QString>

#include <optional>

namespace tarvel {

/// How traffic is captured: a TUN device, or the system proxy only.
enum class CaptureMode { tun, systemProxy };

/// "CaptureMode." and the value name.
[[nodiscard]] QString toString(CaptureMode mode);
/// The value name, as the settings file spells it ("tun", "systemProxy").
[[nodiscard]] QString captureModeName(CaptureMode mode);
/// The mode of exactly that name; none for any other text.
[[nodiscard]] std::optional<CaptureMode> captureModeFromName(const QString& name);

} // namespace tarvel
