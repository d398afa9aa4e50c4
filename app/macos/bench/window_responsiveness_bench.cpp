// The window's path of the responsiveness benchmark: the real `Tarvel` (host and real App, driven
// through its window) on a fresh data folder. The welcome screen adds the stand-in provider's large
// subscription, the shell appears, the power button connects through the consent step against the
// stand-in core and the stand-in macOS tools, the servers page opens from the subscription's card,
// scrolls to a group, opens its card, picks a server and closes, and the power button disconnects.
// The App process's event loop is measured inside that process with the same monitor as
// tarvel_responsiveness_bench (a 1 ms timer recording its worst lateness, beside the longest busy
// stretch of the loop's thread); each step's figures over five runs of the path (worst run and
// median) are printed beside the goals and the machine's load.
//
// Run from the benchmark build (see the README):
//   cmake --build build/bench --target tarvel_window_responsiveness_bench && build/bench/app/macos/tarvel_window_responsiveness_bench
// TARVEL_BENCH_ROUNDS sets the number of runs of the path (default 5), each on a fresh data folder;
// TARVEL_BENCH_SAMPLE another of the provider's samples (default "large"), to compare;
// TARVEL_BENCH_PARTS prints the figures of each step's parts as they run; TARVEL_BENCH_EVENTS (see
// stall_probe.cpp) writes out what ran in each long stretch of the App's loop.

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

struct Step {
    tarvel::bench::StepRounds figures;
    std::function<bool(tarvel::bench::WindowRun&)> run;
    // What the step set going after its last visible change (rows made after the page's first
    // frames, the selection's topology and pin reads) still counts as the step's.
    unsigned long settleMs = 300;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = qEnvironmentVariableIsSet("TARVEL_BENCH_ROUNDS")
                           ? std::max(1, qEnvironmentVariableIntValue("TARVEL_BENCH_ROUNDS"))
                           : tarvel::bench::kRounds;
    tarvel::bench::ProviderRun provider;
    if (!provider.started()) {
        std::printf("the stand-in provider did not start\n");
        return 1;
    }
    const QString sample = qEnvironmentVariable("TARVEL_BENCH_SAMPLE", QStringLiteral("large"));
    const QString url = provider.url(sample);
    const QString member = sample == QStringLiteral("large") ? QStringLiteral("Region 02") : QStringLiteral("Frankfurt");
    std::vector<Step> steps;
    steps.push_back({tarvel::bench::StepRounds("add"), [&](auto& w) { return w.addSubscription(url); }, 1000});
    steps.push_back({tarvel::bench::StepRounds("connect"), [](auto& w) { return w.connect(); }});
    steps.push_back({tarvel::bench::StepRounds("open page"), [](auto& w) { return w.openServersPage(); }, 500});
    steps.push_back({tarvel::bench::StepRounds("scroll"), [](auto& w) { return w.scrollToGroup(); }});
    steps.push_back({tarvel::bench::StepRounds("open card"), [&](auto& w) { return w.openGroup(member); }, 500});
    steps.push_back({tarvel::bench::StepRounds("pick"), [&](auto& w) { return w.pick(member); }, 1000});
    steps.push_back({tarvel::bench::StepRounds("close"), [](auto& w) { return w.closeServersPage(); }});
    steps.push_back({tarvel::bench::StepRounds("disconnect"), [](auto& w) { return w.disconnect(); }});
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
                std::printf("  step \"%s\" starts\n", step.figures.name().c_str());
                std::fflush(stdout);
                // Time to attach a profiler to the App before the step runs.
                QThread::msleep(static_cast<unsigned long>(qEnvironmentVariableIntValue("TARVEL_BENCH_PAUSE_MS")));
                window.markStall();
            }
            ok = step.run(window);
            QThread::msleep(step.settleMs);
            const auto seen = window.readStall();
            if (!ok || !seen) {
                std::printf("the path stopped at \"%s\": %s\n", step.figures.name().c_str(),
                            qPrintable(ok ? QStringLiteral("no stall figure") : window.failure()));
                ok = false;
                break;
            }
            step.figures.add(*seen);
        }
    }
    std::printf("window path, real Tarvel with the stand-in provider's %s subscription%s, %d run(s):\n",
                qPrintable(sample), sample == QStringLiteral("large") ? " (3000 servers, 30000 rules)" : "", rounds);
    bool all = ok;
    for (const Step& step : steps) {
        step.figures.print();
        all = all && step.figures.met();
    }
    std::printf("  load average before: %s; after: %s\n", qPrintable(loadBefore),
                qPrintable(tarvel::bench::loadAverage()));
    if (!ok) {
        std::printf("  the path did not run through\n");
    }
    std::printf("%s\n", all ? "every goal met" : "some goals missed");
    return all ? 0 : 1;
}
