#include "platform/desktop_window.h"

#include "mode/platform_capabilities.h"
#include "platform/host_plugins.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QScreen>

namespace tarvel {

namespace {

QPointer<QQuickWindow>& registeredWindow() {
    static QPointer<QQuickWindow> window;
    return window;
}

bool& configuredFlag() {
    static bool configured = false;
    return configured;
}

} // namespace

void setAppWindow(QQuickWindow* window) {
    registeredWindow() = window;
}

QQuickWindow* appWindow() {
    return registeredWindow().data();
}

bool desktopWindowConfigured() {
    return configuredFlag();
}

namespace {

/// The host's window service, or none (App's code run without the host works on the window itself).
std::shared_ptr<HostPluginChannel> windowService() {
    return hostPluginChannel(QString::fromLatin1(host::kWindowManagerChannel));
}

QCoro::Task<void> callWindowService(std::shared_ptr<HostPluginChannel> service, QString method, QVariant argument = {}) {
    auto call = service->invokeMethod(std::move(method), std::move(argument));
    co_await call;
}

} // namespace

QCoro::Task<void> configureDesktopWindow(BrandConfig brand) {
    if (!hostPlatformCapabilities().desktopWindow) {
        co_return;
    }
    if (auto service = windowService()) {
        const DesktopWindowOptions options;
        const QVariantMap prepared{
            {QStringLiteral("width"), options.size.width()},
            {QStringLiteral("height"), options.size.height()},
            {QStringLiteral("minimumWidth"), options.minimumSize.width()},
            {QStringLiteral("minimumHeight"), options.minimumSize.height()},
            {QStringLiteral("center"), true},
            {QStringLiteral("backgroundColor"), static_cast<qlonglong>(options.background.rgba())},
            {QStringLiteral("title"), brand.windowTitle},
            {QStringLiteral("titleBarHidden"), true},
            {QStringLiteral("windowButtonsHidden"), true},
        };
        auto init = callWindowService(service, QStringLiteral("ensureInitialized"));
        co_await init;
        auto ready = callWindowService(service, QStringLiteral("waitUntilReadyToShow"), prepared);
        co_await ready;
        auto show = callWindowService(service, QStringLiteral("show"));
        co_await show;
        auto focus = callWindowService(service, QStringLiteral("focus"));
        co_await focus;
        configuredFlag() = true;
        co_return;
    }
    QQuickWindow* window = appWindow();
    if (!window) {
        co_return;
    }
    const DesktopWindowOptions options;
    // The window frame draws the title bar and the window buttons itself.
    window->setFlags(window->flags() | Qt::Window | Qt::FramelessWindowHint);
    window->setTitle(brand.windowTitle);
    window->setColor(options.background);
    window->setMinimumSize(options.minimumSize);
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    QRect geometry(QPoint(0, 0), options.size);
    if (screen) {
        const QRect area = screen->availableGeometry();
        geometry.moveTopLeft(QPoint(area.x() + (area.width() - options.size.width()) / 2,
                                    area.y() + (area.height() - options.size.height()) / 2));
    }
    window->setGeometry(geometry);
    window->show();
    window->requestActivate();
    configuredFlag() = true;
    co_return;
}

QCoro::Task<void> raiseAppWindow() {
    if (auto service = windowService()) {
        auto show = callWindowService(service, QStringLiteral("show"));
        co_await show;
        auto focus = callWindowService(service, QStringLiteral("focus"));
        co_await focus;
        co_return;
    }
    if (QQuickWindow* window = appWindow()) {
        window->show();
        window->raise();
        window->requestActivate();
    }
    co_return;
}

} // namespace tarvel
