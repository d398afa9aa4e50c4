#include "platform/host_capabilities.h"

#include "platform/macos_daemon.h"

namespace tarvel {

std::optional<QString> hostBundledCoreVersion(AppPlatform platform) {
    if (platform == AppPlatform::macos) {
        return MacosDaemon::pinnedVersion;
    }
    return std::nullopt;
}

TrayPlatformStyle hostTrayStyle() {
    return {QStringLiteral("assets/brand/tray_icon.png"), QStringLiteral("assets/brand/tray_icon_idle.png"), true, true};
}

} // namespace tarvel
