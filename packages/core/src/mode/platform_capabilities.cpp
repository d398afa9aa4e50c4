#include "mode/platform_capabilities.h"

namespace tarvel {

AppPlatform hostAppPlatform() {
    return AppPlatform::macos;
}

PlatformCapabilities resolvePlatformCapabilities() {
    // Every build is the macOS client; elsewhere its paths run against the stand-ins.
    PlatformCapabilities caps;
    caps.supportsVpn = true;
    caps.supportsTray = true;
    caps.supportsAutostart = true;
    caps.desktopWindow = true;
    caps.managesCoreBinaries = false;
    caps.tunnelOnly = false;
    caps.supportsQrScan = false;
    caps.supportsConnectOnLaunch = true;
    caps.supportsUninstall = true;
    caps.perAppExclusion = PerAppExclusion::rules;
    return caps;
}

PlatformCapabilities hostPlatformCapabilities() {
    return resolvePlatformCapabilities();
}

} // namespace tarvel
