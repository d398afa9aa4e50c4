#include "main.h"

#include "base/detached.h"
#include "lifecycle/app_exit.h"
#include "ui/root/app_root.h"

#include <QApplication>
#include <QDebug>
#include <QQmlEngine>
#include <QQuickWindow>

#include <exception>
#include <memory>


namespace tarvel {

namespace {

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

} // namespace

int appMain(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvel"));
    // The Dock's, the menu's and the system's quit go through the quit flow too.
    routeAppQuitRequests(app);

    QQuickWindow window;
    QQmlEngine engine;
    std::unique_ptr<AppRoot> root;
    startDetached(launchInto(&engine, &window, &root), QStringLiteral("start-up"));
    const int status = QApplication::exec();
    // The views go before the engine that made them, the engine before the window.
    root.reset();
    return status;
}

} // namespace tarvel
