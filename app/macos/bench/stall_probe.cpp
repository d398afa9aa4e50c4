// A stand-in App for the benchmarks that measures the event loop of the real window's process:
// its entry starts the loop's stall monitor and hands the registry on to the App named by
// TARVEL_STALL_FORWARD (the window driver, which forwards to the real App in turn). SIGUSR1
// starts a measurement afresh; SIGUSR2 prints its worst figures as one JSON line on standard
// output ({"type":"stall","lateMs":..,"busyMs":..}), beside the driver's own lines.

#include "platform/host_registry.h"
#include "stall_monitor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLibrary>
#include <QSocketNotifier>
#include <QTimer>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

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

// Diagnostic (TARVEL_BENCH_EVENTS=ms, TARVEL_BENCH_EVENTS_OUT=file): a stretch between two ticks
// of a 1 ms timer that took more than that much CPU time is written out with the events it
// delivered (type, receiver, parent) and the CPU time up to the next one; "MARK" lines are the
// benchmark's marks (a step or a part starting). A nested event holds its parent's time after it.
struct Delivered {
    double cpu;
    int type;
    const char* receiver;
    const char* parent;
    QString name;
};
struct EventTrace {
    double threshold = 0;
    double stretchStartCpu = -1;
    double stretchStartMono = 0;
    std::vector<Delivered> events;
    FILE* out = stderr;
};
EventTrace trace;

bool onEvent(void** data) {
    if (trace.stretchStartCpu < 0 || QThread::currentThread() != qApp->thread()) {
        return false;
    }
    auto* receiver = reinterpret_cast<QObject*>(data[0]);
    auto* event = reinterpret_cast<QEvent*>(data[1]);
    trace.events.push_back({tarvel::bench::threadCpuMs(), int(event->type()), receiver->metaObject()->className(),
                            receiver->parent() ? receiver->parent()->metaObject()->className() : "",
                            receiver->objectName()});
    return false;
}

void endStretch() {
    if (trace.stretchStartCpu < 0) {
        return;
    }
    const double now = tarvel::bench::threadCpuMs();
    if (now - trace.stretchStartCpu > trace.threshold) {
        timespec mono{};
        clock_gettime(CLOCK_MONOTONIC, &mono);
        std::fprintf(trace.out, "STRETCH %.1f ms CPU, %zu events, mono %.6f %.6f\n", now - trace.stretchStartCpu,
                     trace.events.size(), trace.stretchStartMono, double(mono.tv_sec) + double(mono.tv_nsec) / 1e9);
        for (std::size_t i = 0; i < trace.events.size(); ++i) {
            const Delivered& e = trace.events[i];
            const double next = i + 1 < trace.events.size() ? trace.events[i + 1].cpu : now;
            if (next - e.cpu > 0.5) {
                std::fprintf(trace.out, "  %5.1f ms after %5.1f: type %d to %s '%s' (parent %s)\n", next - e.cpu,
                             e.cpu - trace.stretchStartCpu, e.type, e.receiver, qPrintable(e.name), e.parent);
            }
        }
    }
    trace.events.clear();
    trace.stretchStartCpu = -1;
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
                    if (trace.threshold > 0) {
                        std::fprintf(trace.out, "MARK\n");
                    }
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
    if (qEnvironmentVariableIsSet("TARVEL_BENCH_EVENTS")) {
        trace.threshold = qEnvironmentVariableIntValue("TARVEL_BENCH_EVENTS");
        if (FILE* file = std::fopen(qPrintable(qEnvironmentVariable("TARVEL_BENCH_EVENTS_OUT")), "a")) {
            std::setvbuf(file, nullptr, _IOLBF, 0);
            trace.out = file;
        }
        QInternal::registerCallback(QInternal::EventNotifyCallback, onEvent);
        // The same 1 ms tick as the monitor's: what ran between two ticks is one busy stretch.
        static QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [] {
            endStretch();
            trace.stretchStartCpu = tarvel::bench::threadCpuMs();
            timespec mono{};
            clock_gettime(CLOCK_MONOTONIC, &mono);
            trace.stretchStartMono = double(mono.tv_sec) + double(mono.tv_nsec) / 1e9;
        });
        tick.start();
    }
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
