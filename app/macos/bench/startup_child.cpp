// The start-up benchmark's child: the host's own start-up (hostMain, as `main` does) with a hook on
// the main window's first swapped frame that holds App's root. It prints "frame <ns>" (the
// benchmark's monotonic clock) and, 2 s later, "rss <kB>", then ends. It links what Tarvel links.

#include "host_main.h"
#include "resident_sample.h"
#include "startup_clock.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    static std::atomic<bool> rootSynced{false};
    static std::atomic<bool> reported{false};
    char* hostArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    int hostArgc = 1;
    tarvel::host::HostStartHooks hooks;
    hooks.mainWindowCreated = [](QQuickWindow& window) {
        // Synchronising runs with the UI thread blocked: the item tree may be read there.
        QObject::connect(&window, &QQuickWindow::afterSynchronizing, &window, [&window] {
            if (!window.contentItem()->childItems().isEmpty()) {
                rootSynced = true;
            }
        }, Qt::DirectConnection);
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&window] {
            if (!rootSynced || reported.exchange(true)) {
                return;
            }
            std::printf("frame %lld\n", startupMonotonicNanos());
            std::fflush(stdout);
            QMetaObject::invokeMethod(&window, [] {
                QTimer::singleShot(2000, [] {
                    std::printf("rss %ld\n", tarvel::bench::residentKilobytes());
                    std::fflush(stdout);
                    std::_Exit(0);
                });
            }, Qt::QueuedConnection);
        }, Qt::DirectConnection);
    };
    return tarvel::host::hostMain(hostArgc, hostArgv, hooks);
}
