// Start-up of the host with the real App: per sample a fresh child process (tarvel_startup_child)
// runs the host's own start-up (hostMain, as `main` does) with a hook on the main window's first
// swapped frame that holds App's root. Measured: the time from just before the spawn to that frame
// (monotonic clock) and the resident memory (VmRSS) 2 s after it. Run it on the run command's
// platform, e.g.
//   xvfb-run -a -s "-screen 0 1440x900x24" build/bench/app/macos/tarvel_startup_bench
// TARVEL_BENCH_SAMPLES sets the number of samples per case (default 15).

#include "startup_clock.h"

#include <QDir>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The child program (tarvel_startup_child, beside this one): the host's start-up with the hook, in
// a process that loads what Tarvel loads and nothing of the benchmark library.
QString childPath;

struct Sample {
    double firstFrameMs = 0;
    double residentMb = 0;
};

/// The support directory App uses on this machine for a data folder (the macOS layout under it).
QString supportDirUnder(const QString& dataHome) {
    return dataHome + "/Tarvel/macos-root/Users/user/Library/Application Support/app.tarvel.client";
}

bool takeSample(bool storedSubscription, Sample& sample, QString& error) {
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
    if (storedSubscription) {
        const QString support = supportDirUnder(dir.filePath("data"));
        QDir().mkpath(support);
        QFile file(support + "/subscriptions.json");
        file.open(QIODevice::WriteOnly);
        file.write(R"([{"id":"bench","name":"Bench","url":"https://sub.example/bench","kind":"generic",)"
                   R"("rawYaml":"proxies:\n  - {name: one, type: ss, server: 192.0.2.1, port: 443, cipher: aes-128-gcm, password: x}\n",)"
                   R"("updateIntervalManual":false}])");
    }
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const long long spawned = startupMonotonicNanos();
    child.start(childPath, {});
    long long frame = -1;
    long rss = -1;
    QByteArray out;
    while (child.waitForReadyRead(30000) || child.bytesAvailable() > 0) {
        out += child.readAllStandardOutput();
        for (const QByteArray& line : out.split('\n')) {
            if (line.startsWith("frame ")) {
                frame = line.mid(6).toLongLong();
            } else if (line.startsWith("rss ")) {
                rss = line.mid(4).toLong();
            }
        }
        if (rss >= 0) {
            break;
        }
    }
    child.waitForFinished(30000);
    if (frame < 0 || rss < 0) {
        child.kill();
        child.waitForFinished(5000);
        error = QStringLiteral("the child showed no frame with App's root (output: %1)").arg(QString::fromUtf8(out));
        return false;
    }
    sample.firstFrameMs = static_cast<double>(frame - spawned) / 1e6;
    sample.residentMb = static_cast<double>(rss) / 1024.0;
    return true;
}

// Goals on this machine.
constexpr double kFirstFrameGoalMs = 300;
constexpr double kResidentGoalMb = 60;

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void startUp(benchmark::State& state, bool storedSubscription, const char* label) {
    std::vector<double> frames;
    std::vector<double> memory;
    for (auto _ : state) {
        Sample sample;
        QString error;
        if (!takeSample(storedSubscription, sample, error)) {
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
    const double frameMedian = median(frames);
    const double memoryMedian = median(memory);
    state.counters["first_frame_ms_median"] = frameMedian;
    state.counters["resident_mb_median"] = memoryMedian;
    if (!frames.empty()) {
        std::printf("%s medians over %zu samples: first frame %.1f ms (goal: within %.0f ms, %s), resident %.1f MB "
                    "(goal: under %.0f MB, %s)\n",
                    label, frames.size(), frameMedian, kFirstFrameGoalMs, frameMedian <= kFirstFrameGoalMs ? "met" : "missed",
                    memoryMedian, kResidentGoalMb, memoryMedian < kResidentGoalMb ? "met" : "missed");
        std::fflush(stdout);
    }
}

int samples() {
    const int n = qEnvironmentVariableIntValue("TARVEL_BENCH_SAMPLES");
    return n > 0 ? n : 15;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    childPath = QCoreApplication::applicationDirPath() + QStringLiteral("/tarvel_startup_child");
    benchmark::RegisterBenchmark("StartUp/EmptySupportDir_WelcomeScreen",
                                 [](benchmark::State& s) { startUp(s, false, "welcome"); })
        ->UseManualTime()->Iterations(samples())->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("StartUp/StoredSubscription_Shell",
                                 [](benchmark::State& s) { startUp(s, true, "shell"); })
        ->UseManualTime()->Iterations(samples())->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
