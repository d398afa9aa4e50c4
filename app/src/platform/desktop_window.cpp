#include "platform/desktop_window.h"

#include "mode/platform_capabilities.h"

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

QCoro::Task<void> configureDesktopWindow(BrandConfig brand) {
    if (!hostPlatformCapabilities().desktopWindow) {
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
    if (QQuickWindow* window = appWindow()) {
        window->show();
        window->raise();
        window->requestActivate();
    }
    co_return;
}

} // namespace tarvel
