// Start-up of the host with the real App: per sample a fresh child process (tarvel_startup_child)
// runs the host's own start-up (hostMain, as `main` does) with a hook on the main window's first
// swapped frame that holds App's root. Measured: the time from just before the spawn to that frame
// (monotonic clock) and the resident memory (VmRSS) 2 s after it. In the same run the bare window
// (tarvel_bare_window: one Controls button, drawn as the host draws, at the host's window size) is
// sampled the same way, and Tarvel's medians are held against its median as ratios. Run it on the
// run command's platform, e.g.
//   xvfb-run -a -s "-screen 0 1440x900x24" build/bench/app/macos/tarvel_startup_bench
// TARVEL_BENCH_SAMPLES sets the number of samples per case (default 15).

#include "resident_sample.h"

#include <QDir>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using tarvel::bench::median;
using tarvel::bench::ResidentSample;

// The child programs, beside this one: the host's start-up with the hook, in a process that loads
// what Tarvel loads and nothing of the benchmark library; and the bare window.
QString childPath;
QString barePath;

enum class Case { Bare, Welcome, Shell };

/// The support directory App uses on this machine for a data folder (the macOS layout under it).
QString supportDirUnder(const QString& dataHome) {
    return dataHome + "/Tarvel/macos-root/Users/user/Library/Application Support/app.tarvel.client";
}

bool takeSample(Case which, ResidentSample& sample, QString& error) {
    if (which == Case::Bare) {
        // The size App gives the main window before its first frame (DesktopWindowOptions), not
        // the host's interface file's 800 by 600: the window's buffers grow with its size.
        return tarvel::bench::sampleChild(barePath, {QStringLiteral("1000x600")}, QProcessEnvironment::systemEnvironment(),
                                          sample, error);
    }
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* sub : {"home", "data", "config", "cache", "tmp"}) {
        QDir().mkpath(dir.filePath(sub));
    }
    env.insert("HOME", dir.filePath("home"));
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("XDG_CACHE_HOME", dir.filePath("cache"));
    env.insert("TMPDIR", dir.filePath("tmp"));
    if (which == Case::Shell) {
        const QString support = supportDirUnder(dir.filePath("data"));
        QDir().mkpath(support);
        QFile file(support + "/subscriptions.json");
        file.open(QIODevice::WriteOnly);
        file.write(R"([{"id":"bench","name":"Bench","url":"https://sub.example/bench","kind":"generic",)"
                   R"("rawYaml":"proxies:\n  - {name: one, type: ss, server: 192.0.2.1, port: 443, cipher: aes-128-gcm, password: x}\n",)"
                   R"("updateIntervalManual":false}])");
    }
    if (!tarvel::bench::sampleChild(childPath, {}, env, sample, error)) {
        error = QStringLiteral("the child showed no frame with App's root: ") + error;
        return false;
    }
    return true;
}

// Goals on this machine: the first frame, and the resident memory as a multiple of the bare window's.
constexpr double kFirstFrameGoalMs = 300;
constexpr double kWelcomeRatioGoal = 1.3;
constexpr double kShellRatioGoal = 1.5;

struct Medians {
    double firstFrameMs = 0;
    double residentMb = 0;
    bool taken = false;
};
Medians medians[3];
const char* const kLabels[] = {"bare", "welcome", "shell"};

void startUp(benchmark::State& state, Case which) {
    const char* label = kLabels[static_cast<int>(which)];
    std::vector<double> frames;
    std::vector<double> memory;
    for (auto _ : state) {
        ResidentSample sample;
        QString error;
        if (!takeSample(which, sample, error)) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        state.SetIterationTime(sample.firstFrameMs / 1000.0);
        frames.push_back(sample.firstFrameMs);
        memory.push_back(sample.residentMb);
        std::printf("%s sample %zu: first frame %.1f ms, resident %.1f MB\n", label, frames.size(), sample.firstFrameMs,
                    sample.residentMb);
        std::fflush(stdout);
    }
    Medians& m = medians[static_cast<int>(which)];
    m = {median(frames), median(memory), !frames.empty()};
    state.counters["first_frame_ms_median"] = m.firstFrameMs;
    state.counters["resident_mb_median"] = m.residentMb;
    if (m.taken) {
        std::printf("%s medians over %zu samples: first frame %.1f ms, resident %.1f MB\n", label, frames.size(),
                    m.firstFrameMs, m.residentMb);
        std::fflush(stdout);
    }
}

/// Both medians and the ratios beside the goals, once every case has run.
void printSummary() {
    const Medians& bare = medians[static_cast<int>(Case::Bare)];
    std::printf("\nbare window: resident %.1f MB, first frame %.1f ms\n", bare.residentMb, bare.firstFrameMs);
    for (const Case which : {Case::Welcome, Case::Shell}) {
        const Medians& m = medians[static_cast<int>(which)];
        if (!m.taken) {
            continue;
        }
        const double goal = which == Case::Welcome ? kWelcomeRatioGoal : kShellRatioGoal;
        const char* label = kLabels[static_cast<int>(which)];
        std::printf("%s: first frame %.1f ms (goal: within %.0f ms, %s)", label, m.firstFrameMs, kFirstFrameGoalMs,
                    m.firstFrameMs <= kFirstFrameGoalMs ? "met" : "missed");
        if (bare.taken && bare.residentMb > 0) {
            const double ratio = m.residentMb / bare.residentMb;
            std::printf("; resident %.1f MB = %.2f x bare (goal: at most %.1f x, %.1f MB, %s)\n", m.residentMb, ratio, goal,
                        goal * bare.residentMb, ratio <= goal ? "met" : "missed");
        } else {
            std::printf("; resident %.1f MB (no bare window sampled)\n", m.residentMb);
        }
    }
    std::fflush(stdout);
}

int samples() {
    const int n = qEnvironmentVariableIntValue("TARVEL_BENCH_SAMPLES");
    return n > 0 ? n : 15;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    childPath = QCoreApplication::applicationDirPath() + QStringLiteral("/tarvel_startup_child");
    barePath = QCoreApplication::applicationDirPath() + QStringLiteral("/tarvel_bare_window");
    benchmark::RegisterBenchmark("StartUp/BareWindow", [](benchmark::State& s) { startUp(s, Case::Bare); })
        ->UseManualTime()->Iterations(samples())->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("StartUp/EmptySupportDir_WelcomeScreen",
                                 [](benchmark::State& s) { startUp(s, Case::Welcome); })
        ->UseManualTime()->Iterations(samples())->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("StartUp/StoredSubscription_Shell",
                                 [](benchmark::State& s) { startUp(s, Case::Shell); })
        ->UseManualTime()->Iterations(samples())->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
