#pragma once

#include <QString>

namespace tarvel {

/// How the tray looks and answers on this host.
struct TrayPlatformStyle {
    /// Image asset of the icon while a session is connected.
    QString connectedIcon;
    /// Image asset of the icon otherwise.
    QString idleIcon;
    /// The system tints the icon for the menu bar.
    bool templateImage = false;
    /// A left click opens the menu (a right click always does); otherwise it raises the window.
    bool menuOnLeftClick = false;

    bool operator==(const TrayPlatformStyle&) const = default;
};

} // namespace tarvel
