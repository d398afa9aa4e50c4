#pragma once

#include "mode/app_platform.h"
#include "mode/per_app_exclusion.h"

namespace tarvel {

/// The host's switches that decide which features exist on this platform.
struct PlatformCapabilities {
    /// Connect, adoption of a running session, launch connect and the settings rows that need a tunnel.
    bool supportsVpn = false;
    /// The status-bar tray (with `supportsVpn`, keeping protection after quitting).
    bool supportsTray = false;
    bool supportsAutostart = false;
    /// A desktop window with its own frame and title bar; the quit flow may disconnect.
    bool desktopWindow = false;
    /// The client keeps its own store of core executables and runs the core updater.
    bool managesCoreBinaries = false;
    /// Traffic is always captured by the host's tunnel; when false, engaging the emergency DNS
    /// tunnel automatically first needs the capture mode `tun`.
    bool tunnelOnly = false;
    bool supportsQrScan = false;
    bool supportsConnectOnLaunch = false;
    /// The settings row that removes the application and its helper.
    bool supportsUninstall = false;
    PerAppExclusion perAppExclusion = PerAppExclusion::none;

    bool operator==(const PlatformCapabilities&) const = default;
};

/// The switches of the platform this build runs as (the macOS set on every build).
[[nodiscard]] PlatformCapabilities resolvePlatformCapabilities();

/// The value the application reads for its host.
[[nodiscard]] PlatformCapabilities hostPlatformCapabilities();

} // namespace tarvel
