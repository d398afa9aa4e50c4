#pragma once

// The seam between the host executable `Tarvel` and the application library `App`. Header-only:
// the host never links App and App never links the host's plug-ins, so only these interfaces and
// Qt's own types cross. No exception crosses either: a failed call answers an error reply.

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <utility>

class QQmlEngine;
class QQuickWindow;

namespace tarvel::host {

/// The answer to one method call: a value, or an error with a short stable code.
struct ChannelReply {
    QVariant value;
    /// Empty on success.
    QString errorCode;
    QString errorMessage;

    [[nodiscard]] bool ok() const { return errorCode.isEmpty(); }
    static ChannelReply success(QVariant value = {}) { return {std::move(value), {}, {}}; }
    static ChannelReply failure(QString code, QString message = {}) {
        return {{}, std::move(code), std::move(message)};
    }
};

using ReplyCallback = std::function<void(ChannelReply reply)>;
using EventHandler = std::function<void(const QString& event, const QVariant& argument)>;

/// One named channel of a plug-in: method calls from App to the host, events from the host to App.
/// Everything runs on the UI thread.
class PluginChannel {
public:
    virtual ~PluginChannel() = default;
    [[nodiscard]] virtual QString name() const = 0;
    /// Calls `method` with `argument`; `reply` runs exactly once, now or later.
    virtual void invoke(const QString& method, const QVariant& argument, ReplyCallback reply) = 0;
    /// Where the host delivers the channel's events; an empty handler stops the delivery.
    virtual void setEventHandler(EventHandler handler) = 0;
};

/// What one plug-in registers with.
class PluginRegistrar {
public:
    virtual ~PluginRegistrar() = default;
    /// The main window the plug-in serves.
    [[nodiscard]] virtual QQuickWindow* window() const = 0;
    virtual void addChannel(std::shared_ptr<PluginChannel> channel) = 0;
};

/// The host's view controller, as the plug-ins register with it and as App's entry receives it.
class HostRegistry {
public:
    virtual ~HostRegistry() = default;
    /// A registrar for the plug-in with this unique name, or none when the name is taken.
    virtual PluginRegistrar* registrarForPlugin(const QString& pluginKey) = 0;
    /// The registered plug-ins' names, in registration order.
    [[nodiscard]] virtual QStringList pluginKeys() const = 0;
    /// The channel of that name, or none when no plug-in registered it.
    [[nodiscard]] virtual std::shared_ptr<PluginChannel> channel(const QString& name) const = 0;
    /// The main window, where App builds its root.
    [[nodiscard]] virtual QQuickWindow* window() const = 0;
    /// The QML engine that runs App.
    [[nodiscard]] virtual QQmlEngine* engine() const = 0;
};

/// App's entry as the host finds it in the loaded library: builds App's root in the registry's
/// window and returns (the host runs the event loop); non-zero means App could not start.
inline constexpr const char* kAppEntrySymbol = "tarvel_app_main";
using AppEntry = int (*)(HostRegistry* registry);

/// The plug-ins' channels.
inline constexpr const char* kDeepLinksChannel = "tarvel/deep_links";
inline constexpr const char* kMouseCursorChannel = "tarvel/mouse_cursor";
inline constexpr const char* kSecureStorageChannel = "tarvel/secure_storage";
inline constexpr const char* kNotificationsChannel = "tarvel/local_notifications";
inline constexpr const char* kQrScannerChannel = "tarvel/qr_scanner";
inline constexpr const char* kDisplayChannel = "tarvel/display";
inline constexpr const char* kTrayChannel = "tarvel/tray";
inline constexpr const char* kUrlOpenerChannel = "tarvel/url_opener";
inline constexpr const char* kWindowManagerChannel = "tarvel/window_manager";

/// The error code of a call the plug-in does not know, and of a service this host lacks.
inline constexpr const char* kNotImplementedCode = "notImplemented";
inline constexpr const char* kUnavailableCode = "unavailable";
inline constexpr const char* kBadArgumentCode = "badArgument";

} // namespace tarvel::host
