// A stand-in App for the benchmarks that measures the event loop of the real window's process:
// its entry starts the loop's stall monitor and hands the registry on to the App named by
// TARVEL_STALL_FORWARD (the window driver, which forwards to the real App in turn). SIGUSR1
// starts a measurement afresh; SIGUSR2 prints its worst figures as one JSON line on standard
// output ({"type":"stall","lateMs":..,"busyMs":..}), beside the driver's own lines.

#include "platform/host_registry.h"
#include "stall_monitor.h"

#include <QLibrary>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int number) {
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

void report(const tarvel::bench::StallMonitor::Worst& worst) {
    std::printf("{\"type\":\"stall\",\"lateMs\":%.3f,\"busyMs\":%.3f}\n", worst.lateMs, worst.busyMs);
    std::fflush(stdout);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int tarvel_app_main(tarvel::host::HostRegistry* registry) {
    // Both live as long as the process: the loop is measured until it ends.
    static tarvel::bench::StallMonitor monitor;
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier, &QSocketNotifier::activated, [] {
            char byte = 0;
            while (::read(signalPipe[0], &byte, 1) == 1) {
                if (byte == SIGUSR1) {
                    monitor.start();
                } else if (byte == SIGUSR2) {
                    report(monitor.stop());
                    monitor.start();
                }
            }
        });
        struct sigaction action {};
        action.sa_handler = onSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, nullptr);
        sigaction(SIGUSR2, &action, nullptr);
    }
    monitor.start();
    std::printf("{\"type\":\"stallProbe\"}\n");
    std::fflush(stdout);

    static QLibrary next(qEnvironmentVariable("TARVEL_STALL_FORWARD"));
    auto entry = reinterpret_cast<tarvel::host::AppEntry>(next.resolve(tarvel::host::kAppEntrySymbol));
    if (!entry) {
        std::fprintf(stderr, "stall probe: no App to hand on to (TARVEL_STALL_FORWARD): %s\n",
                     qPrintable(next.errorString()));
        return -1;
    }
    return entry(registry);
}
