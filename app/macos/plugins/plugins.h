#pragma once

#include "platform/host_registry.h"

// The host's nine plug-in services. Each registers its channel with the registrar it is given;
// its unique name is its class name.

namespace tarvel::host {

/// Incoming deep links, delivered here through a per-user local socket.
class DeepLinkPlugin {
public:
    static void registerWithRegistrar(PluginRegistrar& registrar);
};

/// Custom image mouse cursors on the main window.
class MouseCursorPlugin {
public:
    static void registerWithRegistrar(PluginRegistrar& registrar);
};

/// Secure key storage: registered, never called by App; this host offers no key store.
class SecureStoragePlugin {
public:
    static void registerWithRegistrar(PluginRegistrar& registrar);
};

/// Local desktop notifications (the freedesktop notification server where the build has D-Bus).
class LocalNotificationsPlugin {
public:
    static void registerWithRegistrar(PluginRegistrar& registrar);
};

/// The camera QR-code scanner: this host has no camera service, every call answers "unavailable".
class QrScannerPlugin {
public:
    static void registerWithRegistrar(PluginRegistrar& registrar);
};

/// Display queries: the screens' frames and scale factors, the cursor's position.
class DisplayPlugin {
public:
    static void registerWithRegistrar(PluginRegistrar& registrar);
};

/// The status-bar tray icon and its menu (a recording stand-in where the system has no tray).
class TrayPlugin {
public:
    static void registerWithRegistrar(PluginRegistrar& registrar);
};

/// Opening a URL in the system browser.
class UrlOpenerPlugin {
public:
    static void registerWithRegistrar(PluginRegistrar& registrar);
};

/// Desktop window management over the main window: close prevention, show, hide, focus, destroy,
/// dragging, minimise and maximise, with the close, maximise and un-maximise events.
class WindowManagerPlugin {
public:
    static void registerWithRegistrar(PluginRegistrar& registrar);
};

} // namespace tarvel::host
