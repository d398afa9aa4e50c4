#pragma once

#include "mode/app_platform.h"
#include "platform/tray_platform_style.h"

#include <QString>

#include <optional>

namespace tarvel {

/// The version of the core shipped inside the application for `platform`: the daemon's pinned
/// version on macOS, none elsewhere.
[[nodiscard]] std::optional<QString> hostBundledCoreVersion(AppPlatform platform = AppPlatform::macos);

/// The tray style of this host: template icons, menu on a left click.
[[nodiscard]] TrayPlatformStyle hostTrayStyle();

} // namespace tarvel
