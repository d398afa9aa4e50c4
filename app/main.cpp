#include "main.h"

#include "base/detached.h"
#include "base/worker.h"
#include "lifecycle/app_exit.h"
#include "platform/host_registry.h"
#include "ui/root/app_root.h"

#include <QCoreApplication>
#include <QDebug>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QThreadPool>

#include <exception>
#include <memory>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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

int appMain(host::HostRegistry& host) {
#if defined(__GLIBC__)
    // glibc raises its mapping threshold to the size of every large block freed, so that later
    // megabyte texts, bodies and images come from the heaps, which hardly shrink: a session that
    // reloads its configuration now and then would grow by megabytes each time. Pinned at glibc's
    // own starting value, large blocks keep their own mappings and go back when freed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    // The Dock's, the menu's and the system's quit go through the quit flow too.
    routeAppQuitRequests(*QCoreApplication::instance());

    auto* root = new std::unique_ptr<AppRoot>();
    // The views go before the host's engine that made them, once the loop has ended.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(),
                     [root] {
                         root->reset();
                         // Disposing the graph settles its pending waits on queued turns and worker
                         // jobs still report back; the loop has ended, so run those turns here and
                         // let the waiting steps unwind.
                         for (int pass = 0; pass < 32; ++pass) {
                             QThreadPool::globalInstance()->waitForDone(100);
                             if (QThreadPool* documents = documentWorkerPool()) {
                                 documents->waitForDone(100);
                             }
                             QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                             QCoreApplication::sendPostedEvents();
                         }
                     });
    QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [root] { delete root; });
    startDetached(launchInto(host.engine(), host.window(), root), QStringLiteral("start-up"));
    return 0;
}

} // namespace tarvel
