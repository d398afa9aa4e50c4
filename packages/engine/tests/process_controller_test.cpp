#include "mihomo/core_pid_file.h"
#include "mihomo/mihomo_process_controller.h"

#include "base/yaml_json.h"
#include "engine_test_support/standin_core.h"
#include "test_support/async.h"
#include "test_support/scoped_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

using namespace tarvel;
using namespace std::chrono_literals;

namespace {

using test::ScopedEnv;

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// The stand-in opens its controller only after its signal handling is in place.
bool controllerAnswers(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

bool processAlive(qint64 pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

class ProcessControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFileInfo(core()).isExecutable()) << "stand-in core missing: " << core().toStdString();
        m_config = m_dir.path() + QStringLiteral("/config.json");
        writeAll(m_config, QByteArray::fromStdString(test::StandinCoreOptions::minimalConfig().dump()));
    }

    QString core() const { return test::toolPath(QStringLiteral("mihomo")); }
    QString home() const { return m_dir.path() + QStringLiteral("/home/core"); }
    QString eventsPath() const { return m_dir.path() + QStringLiteral("/events.jsonl"); }

    // The stand-in's record of what it did, one JSON object per line.
    std::vector<Json> events() const {
        std::vector<Json> out;
        for (const QByteArray& line : readAll(eventsPath()).split('\n')) {
            if (!line.trimmed().isEmpty()) {
                out.push_back(Json::parse(line.toStdString()));
            }
        }
        return out;
    }
    int countEvents(const std::string& name) const {
        int n = 0;
        for (const Json& e : events()) {
            n += e.value("event", "") == name ? 1 : 0;
        }
        return n;
    }

    // Every child of these tests writes to the events file; `profile` shapes how it behaves.
    std::unique_ptr<ScopedEnv> useProfile(const char* profile) {
        return std::make_unique<ScopedEnv>("TARVEL_MIHOMO_PROFILE", QByteArray(profile));
    }

    QTemporaryDir m_dir;
    QString m_config;
    ScopedEnv m_events{"TARVEL_MIHOMO_EVENTS", QFile::encodeName(m_dir.path() + QStringLiteral("/events.jsonl"))};
};

} // namespace

TEST_F(ProcessControllerTest, StartWritesThePidFileAndStopEndsTheChildWithSigterm) {
    MihomoProcessController controller(core(), home());
    test::await(controller.start(m_config));
    ASSERT_TRUE(controller.processId().has_value());
    const qint64 pid = *controller.processId();
    EXPECT_FALSE(controller.exited());
    EXPECT_TRUE(QFileInfo(home()).isDir());

    const QString pidFile = pidFileIn(home());
    EXPECT_EQ(pidFile, home() + QStringLiteral("/mihomo.pid"));
    EXPECT_EQ(readAll(pidFile), QByteArray::number(pid) + '\n' + QFile::encodeName(QFileInfo(core()).absoluteFilePath()));

    ASSERT_TRUE(test::spinUntil([&] { return countEvents("start") == 1; }, 10s));
    const Json start = events().front();
    EXPECT_EQ(start["pid"], pid);

    // The core's handler is in place before it records its start, so SIGTERM alone ends it with 0
    // (a SIGKILL after the wait would give -SIGKILL).
    const auto code = test::await(controller.stop());
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(controller.exited());
    EXPECT_FALSE(controller.processId().has_value());
    EXPECT_FALSE(QFileInfo::exists(pidFile));
    EXPECT_FALSE(processAlive(pid));
    EXPECT_EQ(countEvents("signal"), 1);
    EXPECT_EQ(test::await(controller.stop()), std::nullopt);
}

TEST_F(ProcessControllerTest, AChildThatIgnoresSigtermIsKilled) {
    auto profile = useProfile(R"({"ignoreSigterm":true})");
    const quint16 port = test::StandinCore::freePort();
    Json config = test::StandinCoreOptions::minimalConfig();
    config["external-controller"] = "127.0.0.1:" + std::to_string(port);
    writeAll(m_config, QByteArray::fromStdString(config.dump()));
    MihomoProcessController controller(core(), home(), {.afterTerminate = 300ms, .afterKill = 3s});
    test::await(controller.start(m_config));
    ASSERT_TRUE(test::spinUntil([&] { return controllerAnswers(port); }, 20s));
    const qint64 pid = *controller.processId();

    const auto code = test::await(controller.stop());
    EXPECT_EQ(code, -SIGKILL);
    EXPECT_FALSE(processAlive(pid));
    EXPECT_FALSE(QFileInfo::exists(pidFileIn(home())));
    const auto all = events();
    const auto signal = std::find_if(all.begin(), all.end(), [](const Json& e) { return e.value("event", "") == "signal"; });
    ASSERT_NE(signal, all.end());
    EXPECT_EQ((*signal)["ignored"], true);
}

// Destroyed with a child still running: the child gets SIGTERM first, as from stop, and the loop
// does not wait for it; one that ignores SIGTERM is killed from the loop afterwards.
TEST_F(ProcessControllerTest, DestroyingTheControllerEndsTheChildWithoutWaitingForIt) {
    for (const bool ignoresSigterm : {false, true}) {
        SCOPED_TRACE(ignoresSigterm ? "ignores SIGTERM" : "ends on SIGTERM");
        QFile::remove(eventsPath());
        auto profile = useProfile(ignoresSigterm ? R"({"ignoreSigterm":true})" : "{}");
        const quint16 port = test::StandinCore::freePort();
        Json config = test::StandinCoreOptions::minimalConfig();
        config["external-controller"] = "127.0.0.1:" + std::to_string(port);
        writeAll(m_config, QByteArray::fromStdString(config.dump()));
        auto controller = std::make_unique<MihomoProcessController>(
            core(), home(), MihomoProcessController::Waits{.afterTerminate = 500ms, .afterKill = 3s});
        test::await(controller->start(m_config));
        ASSERT_TRUE(test::spinUntil([&] { return controllerAnswers(port); }, 20s));
        const qint64 pid = *controller->processId();

        QElapsedTimer destroying;
        destroying.start();
        controller.reset();
        EXPECT_LT(destroying.elapsed(), 200);
        EXPECT_FALSE(QFileInfo::exists(pidFileIn(home())));
        ASSERT_TRUE(test::spinUntil([&] { return countEvents("signal") == 1; }, 5s));
        for (const Json& e : events()) {
            if (e.value("event", "") == "signal") {
                EXPECT_EQ(e.value("ignored", !ignoresSigterm), ignoresSigterm);
            }
        }
        EXPECT_TRUE(test::spinUntil([&] { return !processAlive(pid); }, 5s));
    }
}

namespace {
// Qt warnings seen while alive: a second spawn would replace the first child's process object,
// which kills it with "Destroyed while process ... is still running".
class WarningRecorder {
public:
    WarningRecorder() {
        s_seen.clear();
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            s_seen.append(text);
        });
    }
    ~WarningRecorder() { qInstallMessageHandler(m_previous); }
    [[nodiscard]] QStringList seen() const { return s_seen; }

private:
    static inline QStringList s_seen;
    QtMessageHandler m_previous;
};
} // namespace

// Overlapping starts: the first waits on the reap of a stale pid file; the second must not spawn
// a child of its own meanwhile. A wrapper notes every spawn before it becomes the core.
TEST_F(ProcessControllerTest, StartingTwiceGivesOneChild) {
    WarningRecorder warnings;
    const QString spawned = m_dir.path() + QStringLiteral("/spawned");
    const QString wrapper = m_dir.path() + QStringLiteral("/core-wrapper");
    writeAll(wrapper, "#!/bin/sh\necho $$ >> '" + QFile::encodeName(spawned) + "'\nexec '" +
                          QFile::encodeName(core()) + "' \"$@\"\n");
    QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(home());
    writeAll(pidFileIn(home()), "12345\n/old/mihomo");

    MihomoProcessController controller(wrapper, home());
    auto first = controller.start(m_config);
    auto second = controller.start(m_config);
    test::await(std::move(second));
    test::await(std::move(first));
    test::await(controller.start(m_config));
    ASSERT_TRUE(controller.processId().has_value());
    ASSERT_TRUE(test::spinUntil([&] { return countEvents("start") >= 1; }, 10s));
    test::spinFor(300ms);
    EXPECT_EQ(readAll(spawned), QByteArray::number(*controller.processId()) + '\n');
    EXPECT_TRUE(warnings.seen().filter(QStringLiteral("Destroyed while process")).isEmpty()) << warnings.seen().join('|').toStdString();
    EXPECT_EQ(countEvents("start"), 1);
    EXPECT_EQ(readAll(pidFileIn(home())).split('\n').first(), QByteArray::number(*controller.processId()));
    test::await(controller.stop());
}

TEST_F(ProcessControllerTest, StopWhileAStartWaitsLeavesNoChild) {
    QDir().mkpath(home());
    writeAll(pidFileIn(home()), "12345\n/old/mihomo");
    MihomoProcessController controller(core(), home());
    auto starting = controller.start(m_config);
    EXPECT_EQ(test::await(controller.stop()), std::nullopt);
    test::await(std::move(starting));
    EXPECT_FALSE(controller.processId().has_value());
    test::spinFor(300ms);
    EXPECT_EQ(countEvents("start"), 0);
}

TEST_F(ProcessControllerTest, AChildThatEndsByItselfIsMarkedExited) {
    auto profile = useProfile(R"({"exitAtOnce":3})");
    MihomoProcessController controller(core(), home());
    test::await(controller.start(m_config));
    ASSERT_TRUE(test::spinUntil([&] { return controller.exited(); }, 10s));
    EXPECT_EQ(test::await(controller.stop()), 3);
    EXPECT_FALSE(QFileInfo::exists(pidFileIn(home())));
}

TEST_F(ProcessControllerTest, AnExecutableThatCannotStartFailsTheStart) {
    MihomoProcessController controller(m_dir.path() + QStringLiteral("/no-such-core"), home());
    EXPECT_THROW(test::await(controller.start(m_config)), CoreProcessStartError);
    EXPECT_TRUE(controller.exited());
    EXPECT_FALSE(controller.processId().has_value());
    EXPECT_FALSE(QFileInfo::exists(pidFileIn(home())));
    EXPECT_EQ(test::await(controller.stop()), std::nullopt);
}

TEST_F(ProcessControllerTest, ReapRemovesAStalePidFileButNeverSignals) {
    // A live core whose pid file an earlier run left behind.
    test::StandinCore live;
    live.start();
    QDir().mkpath(home());
    writeAll(pidFileIn(home()), QByteArray::number(live.pid()) + '\n' + QFile::encodeName(core()));

    EXPECT_FALSE(test::await(reapOrphanOffThread(home())));
    EXPECT_FALSE(QFileInfo::exists(pidFileIn(home())));
    test::spinFor(200ms);
    EXPECT_TRUE(live.running());
    for (const Json& event : live.events()) {
        EXPECT_NE(event.value("event", ""), "signal") << event.dump();
    }
    live.stop();

    // Unparseable content goes too; no file answers false at once.
    writeAll(pidFileIn(home()), "not a pid\n\n\x01");
    EXPECT_FALSE(reapOrphan(home()));
    EXPECT_FALSE(QFileInfo::exists(pidFileIn(home())));
    EXPECT_FALSE(test::await(reapOrphanOffThread(home())));
    EXPECT_FALSE(reapOrphan(m_dir.path() + QStringLiteral("/missing")));
}

TEST_F(ProcessControllerTest, APidFileRewrittenSinceItWasReadIsKept) {
    QDir().mkpath(home());
    const QString path = pidFileIn(home());
    writeAll(path, "200\n/new/mihomo");
    EXPECT_FALSE(removePidFileIfUnchanged(path, "100\n/old/mihomo"));
    EXPECT_EQ(readAll(path), QByteArray("200\n/new/mihomo"));
    EXPECT_TRUE(removePidFileIfUnchanged(path, "200\n/new/mihomo"));
    EXPECT_FALSE(QFileInfo::exists(path));
}
