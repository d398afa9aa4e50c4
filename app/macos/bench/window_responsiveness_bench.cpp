// The window's path of the responsiveness benchmark: the real `Tarvel` (host and real App, driven
// through its window) on a fresh data folder. The welcome screen adds the stand-in provider's large
// subscription, the shell appears, the power button connects through the consent step against the
// stand-in core and the stand-in macOS tools, a server is switched on the servers page, and the
// power button disconnects. The App process's event loop is measured inside that process with the
// same monitor as tarvel_responsiveness_bench (a 1 ms timer recording its worst lateness, beside
// the longest busy stretch of the loop's thread); figures are printed per step and for the whole
// path, beside the goal of one frame and the machine's load.
//
// Run from the benchmark build (see the README):
//   cmake --build build/bench --target tarvel_window_responsiveness_bench && build/bench/app/macos/tarvel_window_responsiveness_bench
// TARVEL_BENCH_ROUNDS sets the number of runs of the path (default 1), each on a fresh data folder;
// TARVEL_BENCH_SAMPLE another of the provider's samples (default "large"), to compare.

#include "window_path.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using tarvel::bench::StallMonitor;

namespace {

constexpr double kFrameMs = 16.0;

struct Step {
    const char* name;
    std::function<bool(tarvel::bench::WindowRun&)> run;
    StallMonitor::Worst worst;
    double wallMs = 0;
    bool measured = false;
};

void worse(StallMonitor::Worst& worst, const StallMonitor::Worst& seen) {
    worst.lateMs = std::max(worst.lateMs, seen.lateMs);
    worst.busyMs = std::max(worst.busyMs, seen.busyMs);
}

const char* verdict(bool met, bool& all) {
    all = all && met;
    return met ? "met" : "MISSED";
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = std::max(1, qEnvironmentVariableIntValue("TARVEL_BENCH_ROUNDS"));
    tarvel::bench::ProviderRun provider;
    if (!provider.started()) {
        std::printf("the stand-in provider did not start\n");
        return 1;
    }
    const QString sample = qEnvironmentVariable("TARVEL_BENCH_SAMPLE", QStringLiteral("large"));
    const QString large = provider.url(sample);
    std::vector<Step> steps = {
        {"add", [&](auto& w) { return w.addSubscription(large); }, {}},
        {"connect", [](auto& w) { return w.connect(); }, {}},
        {"switch", [&](auto& w) { return w.switchServer(sample == QStringLiteral("large") ? QStringLiteral("Region 02") : QStringLiteral("Frankfurt")); }, {}},
        {"disconnect", [](auto& w) { return w.disconnect(); }, {}},
    };
    const QString loadBefore = tarvel::bench::loadAverage();
    bool ok = true;
    for (int round = 0; round < rounds && ok; ++round) {
        tarvel::bench::WindowRun window;
        if (!window.start()) {
            std::printf("the window did not start: %s\n", qPrintable(window.failure()));
            return 1;
        }
        window.markStall();
        for (Step& step : steps) {
            if (qEnvironmentVariableIsSet("TARVEL_BENCH_PARTS")) {
                std::printf("  step \"%s\" starts\n", step.name);
                std::fflush(stdout);
                // Time to attach a profiler to the App before the step runs.
                QThread::msleep(static_cast<unsigned long>(qEnvironmentVariableIntValue("TARVEL_BENCH_PAUSE_MS")));
                window.markStall();
            }
            QElapsedTimer wall;
            wall.start();
            ok = step.run(window);
            step.wallMs = std::max(step.wallMs, wall.nsecsElapsed() / 1e6);
            const auto seen = window.readStall();
            if (!ok || !seen) {
                std::printf("the path stopped at \"%s\": %s\n", step.name,
                            qPrintable(ok ? QStringLiteral("no stall figure") : window.failure()));
                ok = false;
                break;
            }
            worse(step.worst, *seen);
            step.measured = true;
        }
    }
    std::printf("window path, real Tarvel with the stand-in provider's %s subscription%s, %d run(s):\n",
                qPrintable(sample), sample == QStringLiteral("large") ? " (3000 servers, 30000 rules)" : "", rounds);
    bool all = ok;
    StallMonitor::Worst whole;
    for (const Step& step : steps) {
        if (!step.measured) {
            std::printf("  %-11s not measured: the path stopped before its end\n", (std::string(step.name) + ":").c_str());
            continue;
        }
        worse(whole, step.worst);
        std::printf("  %-11s longest stall %.1f ms (goal: at most %.0f ms, %s); longest busy stretch of the loop "
                    "%.1f ms; wall %.0f ms\n",
                    (std::string(step.name) + ":").c_str(), step.worst.lateMs, kFrameMs,
                    verdict(step.worst.lateMs <= kFrameMs, all), step.worst.busyMs, step.wallMs);
    }
    std::printf("  whole path%s: longest stall %.1f ms (goal: at most %.0f ms, %s); longest busy stretch %.1f ms\n",
                ok ? "" : " (as far as it ran)", whole.lateMs, kFrameMs, verdict(whole.lateMs <= kFrameMs, all),
                whole.busyMs);
    std::printf("  load average before: %s; after: %s\n", qPrintable(loadBefore),
                qPrintable(tarvel::bench::loadAverage()));
    if (!ok) {
        std::printf("  the path did not run through\n");
    }
    std::printf("%s\n", all ? "every goal met" : "some goals missed");
    return all ? 0 : 1;
}
