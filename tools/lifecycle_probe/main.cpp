// lifecycle_probe --support DIR --root ROOT --home HOME --state STATE [--release-hangs --limit-ms N]
//   Mounts the session synchroniser over a scripted engine (connected, holding a traffic block) and
//   the stand-in Mac of those folders (its tools beside this program), then prints "ready" and
//   waits for the host's termination signals. Prints every application-log line ("log: ...") and
//   every engine call ("call: operation arguments") as it happens; the log's file is events.log in
//   the support folder. With --release-hangs the traffic block's release never ends, and the
//   hand-back is given up after N ms.
#include "data/application/base_providers.h"
#include "data/application/directory_providers.h"
#include "data/session/engine_providers.h"
#include "data/logs/event_log_sink_provider.h"
#include "data/logs/file_event_log.h"
#include "data/logs/log_notifier.h"
#include "engine_test_support/scripted_vpn_engine.h"
#include "lifecycle/session_sync.h"
#include "state/state.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QString option(const QStringList& args, const char* name) {
    const qsizetype at = args.indexOf(QString::fromLatin1(name));
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
}

} // namespace

int main(int argc, char** argv) {
    using namespace tarvel;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();

    MacosPlatformSettings platform = MacosPlatformSettings::macosDefaults();
    platform.systemRoot = option(args, "--root");
    platform.home = option(args, "--home");
    const QString toolsDir = QCoreApplication::applicationDirPath();
    for (auto& [name, program] : platform.tools) {
        program = QDir(toolsDir).filePath(name);
    }
    platform.toolEnvironment = {{QStringLiteral("TARVEL_MACOS_STATE"), option(args, "--state")},
                                {QStringLiteral("TARVEL_SYSTEM_ROOT"), platform.systemRoot}};

    auto engine = std::make_shared<test::ScriptedVpnEngine>();
    engine->publishStatus(EngineStatus{EngineState::connected, std::nullopt});
    engine->setTrafficBlocked(true);
    // Held until printed, so the call is seen before the process ends.
    engine->hold(QStringLiteral("releaseTrafficBlock"));
    engine->hold(QStringLiteral("disconnect"));
    const bool releaseHangs = args.contains(QStringLiteral("--release-hangs"));
    SessionLifecycleTimings timings;
    if (const QString limit = option(args, "--limit-ms"); !limit.isEmpty()) {
        timings.terminationReleaseLimit = std::chrono::milliseconds(limit.toLongLong());
    }
    std::shared_ptr<VpnEngine> given = engine;
    std::shared_ptr<EventLogSink> eventLog = std::make_shared<FileEventLog>(option(args, "--support"));
    state::ProviderContainer container({appSupportDirProvider.overrideWithValue(option(args, "--support")),
                                        macosPlatformSettingsProvider.overrideWithValue(platform),
                                        engineProvider.overrideWithValue(given),
                                        eventLogSinkProvider.overrideWithValue(eventLog),
                                        sessionLifecycleTimingsProvider.overrideWithValue(timings)});

    Subscription logLines = container.listen(logStoreProvider, [](const auto& previous, const auto& next) {
        const std::size_t seen = previous ? previous->size() : 0;
        for (std::size_t i = seen; i < next.size(); ++i) {
            say(QStringLiteral("log: ") + next[i].message);
        }
    });
    std::size_t printedCalls = 0;
    QTimer calls;
    QObject::connect(&calls, &QTimer::timeout, [&] {
        const auto& made = engine->calls();
        for (; printedCalls < made.size(); ++printedCalls) {
            say(QStringLiteral("call: ") + (QStringList{made[printedCalls].operation} + made[printedCalls].arguments).join(' '));
        }
        for (const QString& held : {QStringLiteral("releaseTrafficBlock"), QStringLiteral("disconnect")}) {
            if (releaseHangs && held == QStringLiteral("releaseTrafficBlock")) {
                continue;
            }
            if (engine->waiting(held) > 0) {
                engine->release(held);
            }
        }
    });
    calls.start(10);

    SessionSync sync(container);
    say(sync.guarded() ? QStringLiteral("ready") : QStringLiteral("not guarded"));
    return QCoreApplication::exec();
}
