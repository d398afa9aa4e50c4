// App's entry as the host loads it: the one symbol the host resolves in this library. It takes
// the host's registry, window and engine, and starts App in that window.

#include "base/detached.h"
#include "brand/brand_config.h"
#include "lifecycle/first_frame.h"
#include "platform/desktop_window.h"
#include "platform/host_plugins.h"
#include "platform/host_window_service.h"

#include <QCoreApplication>
#include <QDebug>
#include <QQmlEngine>
#include <QQuickWindow>

#include <exception>
#include <memory>

#if __has_include("lifecycle/app_exit.h")
#include "lifecycle/app_exit.h"
#define TARVEL_HAVE_APP_EXIT 1
#endif

#if __has_include("ui/root/app_root.h")
#include "ui/root/app_root.h"
#define TARVEL_HAVE_APP_ROOT 1
#endif

namespace tarvel {

namespace {

#ifdef TARVEL_HAVE_APP_ROOT
// Start-up, then the root in the window; a failed start-up ends the application.
QCoro::Task<void> launchInto(QQmlEngine* engine, QQuickWindow* window, std::unique_ptr<AppRoot>* root) {
    try {
        auto launching = launchApp(*engine, *window);
        *root = co_await launching;
        if (!(*root)->item()) {
            qCritical().noquote() << "The root view could not be built:" << (*root)->errors();
            QCoreApplication::exit(1);
        }
    } catch (const std::exception& e) {
        qCritical().noquote() << "Start-up failed:" << e.what();
        QCoreApplication::exit(1);
    }
}
#endif

int startInHost(host::HostRegistry& registry) {
    QQuickWindow& window = *registry.window();
#ifdef TARVEL_HAVE_APP_EXIT
    routeAppQuitRequests(*QCoreApplication::instance());
#endif
#ifdef TARVEL_HAVE_APP_ROOT
    // The views go before the host's engine that made them, when the loop ends.
    auto* root = new std::unique_ptr<AppRoot>();
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(),
                     [root] { root->reset(); });
    QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [root] { delete root; });
    startDetached(launchInto(registry.engine(), &window, root), QStringLiteral("start-up"));
#else
    fireFirstFrameOnSwap(window);
    startDetached(configureDesktopWindow(BrandConfig::builtIn()), QStringLiteral("window set-up"));
#endif
    return 0;
}

} // namespace

} // namespace tarvel

extern "C" __attribute__((visibility("default"))) int tarvel_app_main(tarvel::host::HostRegistry* registry) {
    if (!registry || !registry->window() || !registry->engine()) {
        return 2;
    }
    tarvel::installHostRegistry(registry);
    tarvel::setAppWindow(registry->window());
    tarvel::setAppWindowService(tarvel::hostWindowServiceFor(registry->window()));
    return tarvel::startInHost(*registry);
}
