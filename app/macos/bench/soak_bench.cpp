// Soak of the real `Tarvel` (host and real App, driven through its window) for an accelerated
// hour: on a fresh data folder the welcome screen adds the stand-in provider's large subscription
// and the power button connects; then, every accelerated minute, the stand-in Mac's network
// changes (a new DHCP resolver in the stand-in macOS tools' state, which the session's DNS follower
// reads as a Mac's would change), the stand-in core's connection list changes, and the window
// switches between the logs page (core log at debug level) and the connections page (its poll of
// the core). Throughout, the stand-in core sends traffic frames and debug log lines at the
// accelerated rates. The process's resident memory is printed every accelerated minute; its growth
// after the first five minutes is held against the goal. Then, with the window hidden and the
// session idle (the core's usual frame a second, nothing moving), the process's CPU use over 60 s
// (from /proc/PID/stat) is held against its goal. Before it, in the same run and on the same
// offscreen screen, the bare window (one Controls button, drawn as the host draws, maximised as
// the soak's window is) is sampled 2 s after its first frame; the highest resident memory over the
// hour is held against its median as a ratio.
//
// What is accelerated is what the stand-in core and the stand-in Mac do (event rates, network
// changes); App's own durations stay as they are: its connection poll (2 s), its health watch and
// its DNS follower (every 12th 5-second tick) run at their real pace.
//
// Run from the benchmark build (see the README):
//   cmake --build build/bench --target tarvel_soak_bench && build/bench/app/macos/tarvel_soak_bench
// TARVEL_SOAK_ACCELERATION sets the factor (default 10: the hour in 6 minutes); TARVEL_SOAK_MINUTES
// the accelerated minutes (default 60), for a shorter run under a profiler. TARVEL_SOAK_APP_PRELOAD
// and TARVEL_SOAK_APP_HEAPTRACK_OUTPUT give `Tarvel` alone heaptrack's preload library and the
// pipe that heaptrack_interpret reads.

#include "resident_sample.h"
#include "window_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr double kGrowthGoalMb = 2.0;
constexpr double kResidentRatioGoal = 2.0;
constexpr int kBareSamples = 5;
constexpr double kIdleCpuGoalPercent = 0.5;
constexpr int kSettledMinutes = 5;
constexpr int kIdleSeconds = 60;
// Real rates of a busy session: traffic frames at 10 Hz, ten core log lines a second at debug.
constexpr double kTrafficHz = 10;
constexpr double kLogLinesPerSecond = 10;
constexpr int kConnections = 40;
constexpr auto kSecret = "soak-bench-secret";
// The App's controller port on this machine (the macOS default).
constexpr int kControllerPort = 9188;

/// A call of the stand-in core's control API.
bool control(QNetworkAccessManager& network, const QString& path, const QJsonObject& body) {
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(kControllerPort).arg(path)));
    request.setRawHeader("Authorization", QByteArray("Bearer ") + kSecret);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(10000);
    QNetworkReply* reply = network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const bool ok = reply->error() == QNetworkReply::NoError;
    if (!ok) {
        std::printf("  control %s failed: %s\n", qPrintable(path), qPrintable(reply->errorString()));
    }
    reply->deleteLater();
    return ok;
}

long statusKilobytes(qint64 pid, const QByteArray& field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(field.size()).trimmed().split(' ').value(0).toLong();
        }
    }
    return -1;
}

/// User plus system CPU time of the process, in clock ticks.
long long cpuTicks(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray text = stat.readAll();
    // The command name may hold spaces: fields count from after its closing parenthesis.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are the 14th and 15th fields; the 3rd is the first after the name.
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

/// The stand-in Mac's network changes: its first service gets a new DHCP resolver, as a Mac's
/// network does when it joins another network.
bool changeNetwork(const QString& networkFile, int minute) {
    QFile in(networkFile);
    if (!in.open(QIODevice::ReadOnly)) {
        return false;
    }
    QJsonObject network = QJsonDocument::fromJson(in.readAll()).object();
    in.close();
    QJsonArray services = network.value(QStringLiteral("services")).toArray();
    if (services.isEmpty()) {
        return false;
    }
    QJsonObject first = services.at(0).toObject();
    first.insert(QStringLiteral("dhcp"), QJsonArray{QStringLiteral("10.%1.%2.1").arg(minute / 200 + 1).arg(minute % 200)});
    services.replace(0, first);
    network.insert(QStringLiteral("services"), services);
    QSaveFile out(networkFile);
    return out.open(QIODevice::WriteOnly) && out.write(QJsonDocument(network).toJson()) >= 0 && out.commit();
}

QJsonArray connectionsFor(int minute) {
    QJsonArray list;
    for (int i = 0; i < kConnections; ++i) {
        const QString id = QStringLiteral("soak-%1-%2").arg(minute).arg(i);
        list.append(QJsonObject{
            {"id", id},
            {"metadata",
             QJsonObject{{"network", "tcp"}, {"type", "HTTP"}, {"sourceIP", "127.0.0.1"},
                         {"sourcePort", QString::number(40000 + i)}, {"destinationIP", "127.0.0.1"},
                         {"destinationPort", "443"}, {"host", QStringLiteral("host-%1.example").arg(minute * 100 + i)}}},
            {"upload", 1000 * (i + 1)},
            {"download", 20000 * (i + 1)},
            {"start", "2026-01-01T00:00:00Z"},
            {"chains", QJsonArray{"Node 0001", "Proxy"}},
            {"rule", "Match"},
            {"rulePayload", ""},
        });
    }
    return list;
}

/// Waits on this thread's loop (the network access lives here).
void pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

/// Taps `name` until `shown` shows (or, `visible` false, goes): a tap during a page's slide may miss.
bool tapUntil(tarvel::host::test::HostRun& host, const QString& name, const QString& shown, bool visible = true) {
    for (int tap = 0; tap < 5; ++tap) {
        if (host.waitShown(name, 30000) && host.click(name) && host.waitShown(shown, 3000, visible)) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int acceleration = std::max(1, qEnvironmentVariableIntValue("TARVEL_SOAK_ACCELERATION") > 0
                                             ? qEnvironmentVariableIntValue("TARVEL_SOAK_ACCELERATION")
                                             : 10);
    const int minutes = qEnvironmentVariableIntValue("TARVEL_SOAK_MINUTES") > kSettledMinutes
                            ? qEnvironmentVariableIntValue("TARVEL_SOAK_MINUTES")
                            : 60;
    const int minuteMs = 60000 / acceleration;
    const int trafficIntervalMs = std::max(10, static_cast<int>(1000 / (kTrafficHz * acceleration)));
    const int logIntervalMs = std::max(1, static_cast<int>(1000 / (kLogLinesPerSecond * acceleration)));
    std::printf("soak: an accelerated hour, factor %d (a minute every %.1f s); traffic frames every %d ms, a debug log "
                "line every %d ms, a network change and new connections every accelerated minute\n",
                acceleration, minuteMs / 1000.0, trafficIntervalMs, logIntervalMs);
    std::printf("  load average at start: %s\n", qPrintable(tarvel::bench::loadAverage()));
    std::fflush(stdout);

    tarvel::bench::ProviderRun provider;
    if (!provider.started()) {
        std::printf("the stand-in provider did not start\n");
        return 1;
    }
    tarvel::bench::WindowRun window(false);
    // The advanced view holds the connections page's row in settings; a tall screen and a
    // maximised window show it without scrolling.
    const QString settings =
        QStringLiteral(R"({"controllerSecret":"%1","logFilterLevel":"debug","viewMode":"advanced"})").arg(kSecret);
    const QString screens = window.host().path(QStringLiteral("screens.json"));
    {
        QFile file(screens);
        file.open(QIODevice::WriteOnly);
        file.write(R"({"screens":[{"name":"soak","x":0,"y":0,"width":1200,"height":1800,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
    }
    QProcessEnvironment env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + screens);
    std::vector<double> bareMb;
    {
        QProcessEnvironment bareEnv = QProcessEnvironment::systemEnvironment();
        bareEnv.insert(env);
        for (int i = 0; i < kBareSamples; ++i) {
            tarvel::bench::ResidentSample sample;
            QString error;
            if (!tarvel::bench::sampleChild(QString::fromUtf8(TARVEL_BARE_WINDOW), {QStringLiteral("maximized")}, bareEnv,
                                            sample, error)) {
                std::printf("  the bare window: %s\n", qPrintable(error));
                break;
            }
            bareMb.push_back(sample.residentMb);
        }
    }
    const double bare = tarvel::bench::median(bareMb);
    std::printf("  bare window, maximised: resident %.1f MB (median of %zu)\n", bare, bareMb.size());
    std::fflush(stdout);
    // A heap profiler for `Tarvel` alone (heaptrack's preload library and its output pipe), so the
    // benchmark and the stand-ins stay out of the profile.
    if (const QString preload = qEnvironmentVariable("TARVEL_SOAK_APP_PRELOAD"); !preload.isEmpty()) {
        env.insert(QStringLiteral("LD_PRELOAD"), preload);
        env.insert(QStringLiteral("DUMP_HEAPTRACK_OUTPUT"), qEnvironmentVariable("TARVEL_SOAK_APP_HEAPTRACK_OUTPUT"));
    }
    const bool started = window.start(settings, env);
    if (started) {
        window.host().send({{"cmd", "window"}, {"op", "showMaximized"}});
        window.host().waitForType(QStringLiteral("done"));
    }
    if (!started || !window.addSubscription(provider.url(QStringLiteral("large"))) || !window.connect()) {
        std::printf("the session did not start: %s\n", qPrintable(window.failure()));
        return 1;
    }
    auto& host = window.host();
    const qint64 pid = window.pid();
    std::printf("  Tarvel's process id: %lld\n", static_cast<long long>(pid));
    const QString networkFile = window.host().path(QStringLiteral("data/Tarvel/macos-host/network.json"));

    QNetworkAccessManager network;
    bool ok = control(network, QStringLiteral("/standin/traffic"),
                      {{"intervalMs", trafficIntervalMs}, {"perFrameUp", 3000}, {"perFrameDown", 40000}}) &&
              control(network, QStringLiteral("/standin/log"), {{"intervalMs", logIntervalMs}, {"type", "debug"}});

    std::vector<double> residentMb;
    int networkChanges = 0;
    QString page;
    QElapsedTimer clock;
    clock.start();
    for (int minute = 0; minute <= minutes && ok; ++minute) {
        // Until the minute's mark, then the minute's changes.
        const qint64 due = static_cast<qint64>(minute) * minuteMs;
        if (const qint64 left = due - clock.elapsed(); left > 0) {
            pause(static_cast<int>(left));
        }
        const long rss = statusKilobytes(pid, "VmRSS:");
        residentMb.push_back(rss / 1024.0);
        std::printf("  minute %2d: resident %.1f MB\n", minute, rss / 1024.0);
        std::fflush(stdout);
        if (minute == minutes) {
            break;
        }
        if (minute > 0) {
            networkChanges += changeNetwork(networkFile, minute) ? 1 : 0;
        }
        control(network, QStringLiteral("/standin/connections"),
                {{"connections", connectionsFor(minute)}, {"replace", true}});
        // The logs page and the connections page take turns, each opened afresh.
        if (page == QStringLiteral("logs")) {
            tapUntil(host, QStringLiteral("logsBack"), QStringLiteral("logsBack"), false);
        } else if (page == QStringLiteral("connections")) {
            tapUntil(host, QStringLiteral("connectionsBack"), QStringLiteral("connectionsBack"), false);
        }
        if (minute % 2 == 0) {
            page = tapUntil(host, QStringLiteral("navLogsButton"), QStringLiteral("logsBack")) ? QStringLiteral("logs")
                                                                                                 : QString();
        } else {
            page = tapUntil(host, QStringLiteral("rail-nav-settings"), QStringLiteral("settings-connections")) &&
                           tapUntil(host, QStringLiteral("settings-connections"), QStringLiteral("connectionsBack"))
                       ? QStringLiteral("connections")
                       : QString();
        }
        if (page.isEmpty()) {
            std::printf("  minute %2d: the %s page did not open\n", minute, minute % 2 == 0 ? "logs" : "connections");
            ok = false;
        }
    }
    const bool stillConnected =
        ok && host.property(QStringLiteral("home-power-button"), QStringLiteral("heroState")).toInt(-1) == 2;

    double growth = 0;
    const double hourHighest = residentMb.empty() ? 0 : *std::max_element(residentMb.begin(), residentMb.end());
    const bool ratioMet = ok && bare > 0 && hourHighest <= kResidentRatioGoal * bare;
    std::printf("  resident memory at most %.1f MB over the hour = %.2f x the bare window's %.1f MB (goal: at most %.0f x, "
                "%.1f MB, %s)\n",
                hourHighest, bare > 0 ? hourHighest / bare : 0.0, bare, kResidentRatioGoal, kResidentRatioGoal * bare,
                verdict(ratioMet));
    if (residentMb.size() > kSettledMinutes) {
        const double settled = residentMb[kSettledMinutes];
        const double highest = *std::max_element(residentMb.begin() + kSettledMinutes, residentMb.end());
        growth = std::max(residentMb.back() - settled, 0.0);
        std::printf("  resident memory: %.1f MB at minute %d, %.1f MB at minute %d, at most %.1f MB in between\n",
                    settled, kSettledMinutes, residentMb.back(), static_cast<int>(residentMb.size()) - 1, highest);
    }
    const bool growthMet = ok && growth <= kGrowthGoalMb;
    std::printf("  growth after the first %d minutes: %.2f MB (goal: at most %.0f MB, %s)\n", kSettledMinutes, growth,
                kGrowthGoalMb, verdict(growthMet));
    std::printf("  network changes made: %d; session still connected at the end: %s\n", networkChanges,
                stillConnected ? "yes" : "no");

    // Idle: nothing moves, the core sends its usual frame a second, the window is hidden.
    bool idleMet = false;
    if (ok) {
        control(network, QStringLiteral("/standin/log"), {{"intervalMs", 0}});
        control(network, QStringLiteral("/standin/traffic"), {{"intervalMs", 1000}, {"perFrameUp", 0}, {"perFrameDown", 0}});
        control(network, QStringLiteral("/standin/connections"), {{"connections", QJsonArray{}}, {"replace", true}});
        const QString back = page == QStringLiteral("logs") ? QStringLiteral("logsBack") : QStringLiteral("connectionsBack");
        tapUntil(host, back, back, false);
        tapUntil(host, QStringLiteral("rail-nav-home"), QStringLiteral("home-power-button"));
        host.send({{"cmd", "window"}, {"op", "hide"}});
        host.waitForType(QStringLiteral("done"));
        // Let what the last busy minute set going settle first.
        pause(5000);
        const long ticksPerSecond = sysconf(_SC_CLK_TCK);
        const long long before = cpuTicks(pid);
        QElapsedTimer idle;
        idle.start();
        pause(kIdleSeconds * 1000);
        const long long after = cpuTicks(pid);
        const double seconds = idle.nsecsElapsed() / 1e9;
        const double percent = 100.0 * static_cast<double>(after - before) / static_cast<double>(ticksPerSecond) / seconds;
        idleMet = before >= 0 && after >= before && percent <= kIdleCpuGoalPercent;
        std::printf("  idle, window hidden: CPU %.2f%% of one core over %.0f s (goal: at most %.1f%%, %s); resident "
                    "%.1f MB\n",
                    percent, seconds, kIdleCpuGoalPercent, verdict(idleMet), statusKilobytes(pid, "VmRSS:") / 1024.0);
    }
    std::printf("  load average at the end: %s\n", qPrintable(tarvel::bench::loadAverage()));
    if (!ok) {
        std::printf("  the soak did not run through: %s\n", qPrintable(window.failure()));
    }
    const bool all = ok && ratioMet && growthMet && idleMet;
    std::printf("%s\n", all ? "every goal met" : "some goals missed");
    // The session ends with the process; the driver's window close quits the real App.
    host.send({{"cmd", "window"}, {"op", "close"}});
    host.waitForExit(60000);
    return all ? 0 : 1;
}
