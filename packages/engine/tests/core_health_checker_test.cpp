// The core health check runs the stand-in core as a real child on a free port; its start profile
// (a file beside a link to it) makes it healthy, exit at once or never listen.
#include "test_support/async.h"
#include "update/mihomo_health_checker.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <csignal>

using namespace tarvel;
using namespace tarvel::test;

namespace {

QCoro::Task<void> keepResult(QCoro::Task<bool> task, std::optional<bool>& out) { out = co_await std::move(task); }

class CoreHealthCheckerTest : public ::testing::Test {
protected:
    /// A link to the stand-in core whose start profile is `profile`, writing events to a file.
    QString core(const char* name, Json profile) {
        const QString dir = cores.filePath(QString::fromLatin1(name));
        QDir().mkpath(dir);
        const QString path = dir + QStringLiteral("/mihomo");
        EXPECT_TRUE(QFile::link(toolPath(QStringLiteral("mihomo")), path));
        profile["eventsFile"] = eventsPath().toStdString();
        QFile file(path + QStringLiteral(".profile.json"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(profile.dump()));
        return path;
    }

    QString eventsPath() const { return cores.filePath(QStringLiteral("events.jsonl")); }

    std::vector<Json> events() const {
        std::vector<Json> lines;
        QFile file(eventsPath());
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (!line.trimmed().isEmpty()) {
                    lines.push_back(Json::parse(line.toStdString()));
                }
            }
        }
        return lines;
    }

    MihomoHealthChecker checker(std::chrono::milliseconds window = std::chrono::seconds(8),
                                std::shared_ptr<Clock> clock = Clock::system()) {
        MihomoHealthChecker::Options options;
        options.clock = std::move(clock);
        const QString base = temp.path();
        options.tempBase = [base] { return base; };
        options.pollWindow = window;
        options.stopWaits.afterTerminate = std::chrono::seconds(2);
        options.stopWaits.afterKill = std::chrono::seconds(2);
        return MihomoHealthChecker(options);
    }

    /// Nothing of a check may remain: no folder in the base and no live child.
    void expectNothingLeft() {
        EXPECT_TRUE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        for (const Json& event : events()) {
            if (event["event"] == "start") {
                const auto pid = static_cast<pid_t>(event["pid"].get<long long>());
                errno = 0;
                EXPECT_EQ(::kill(pid, 0), -1) << "child " << pid << " still runs";
                EXPECT_EQ(errno, ESRCH);
            }
        }
    }

    QTemporaryDir temp;
    QTemporaryDir cores;
};

TEST_F(CoreHealthCheckerTest, AHealthyCoreAnswersTrueAndIsStoppedWithItsFolderGone) {
    const QString path = core("healthy", Json::object());
    auto check = checker();
    EXPECT_TRUE(await(check.isHealthy(path)));

    const auto lines = events();
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines.front()["event"], "start");
    const Json argv = lines.front()["argv"];
    ASSERT_EQ(argv.size(), 4u);
    const QString home = QString::fromStdString(argv[1].get<std::string>());
    EXPECT_EQ(argv[0], "-d");
    EXPECT_TRUE(home.startsWith(temp.path() + QStringLiteral("/mihomo_health_"))) << home.toStdString();
    EXPECT_EQ(argv[2], "-f");
    EXPECT_EQ(QString::fromStdString(argv[3].get<std::string>()), home + QStringLiteral("/health.json"));
    EXPECT_EQ(lines.back()["event"], "exit");
    expectNothingLeft();
}

TEST_F(CoreHealthCheckerTest, ACoreThatExitsAtOnceFailsWithoutWaitingTheWindow) {
    const QString path = core("exits", {{"exitAtOnce", 3}});
    // A window no test outlives: only the child's exit can end the check.
    auto check = checker(std::chrono::hours(1));
    EXPECT_FALSE(await(check.isHealthy(path)));
    expectNothingLeft();
}

TEST_F(CoreHealthCheckerTest, ACoreThatNeverListensFailsAfterTheWindowAndIsStopped) {
    const QString path = core("silent", {{"neverBind", true}});
    // The window runs on a fake clock, moved on only once the core has started (and so handles
    // its signals): then the window's end, not the machine's load, decides when it is stopped.
    auto clock = std::make_shared<FakeClock>();
    const Timestamp began = clock->now();
    auto check = checker(std::chrono::milliseconds(1200), clock);
    std::optional<bool> healthy;
    auto checking = keepResult(check.isHealthy(path), healthy);
    ASSERT_TRUE(spinUntil([&] {
        const auto lines = events();
        return std::any_of(lines.begin(), lines.end(), [](const Json& e) { return e["event"] == "start"; });
    }, std::chrono::seconds(30)));
    ASSERT_TRUE(spinUntil([&] {
        if (clock->pendingTimers() > 0) {
            clock->advance(std::chrono::milliseconds(100));
        }
        return healthy.has_value();
    }, std::chrono::seconds(30)));
    await(std::move(checking));
    EXPECT_FALSE(*healthy);
    EXPECT_GE(clock->now().micros() - began.micros(), 1'200'000);
    bool signalled = false;
    for (const Json& event : events()) {
        signalled = signalled || (event["event"] == "signal" && event["signal"] == "SIGTERM");
    }
    EXPECT_TRUE(signalled);
    expectNothingLeft();
}

TEST_F(CoreHealthCheckerTest, AMissingOrNonExecutableFileFailsAtOnce) {
    const QString text = cores.filePath(QStringLiteral("notes.txt"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a program\n");
    file.close();
    auto check = checker(std::chrono::hours(1));
    EXPECT_FALSE(await(check.isHealthy(cores.filePath(QStringLiteral("absent/mihomo")))));
    EXPECT_FALSE(await(check.isHealthy(text)));
    expectNothingLeft();
}

TEST(CoreHealthConfigTest, MinimalConfigurationInItsKeyOrder) {
    EXPECT_EQ(MihomoHealthChecker::healthConfig(41234, QStringLiteral("s3cret")).dump(),
              R"({"mixed-port":0,"mode":"rule","log-level":"silent","external-controller":"127.0.0.1:41234",)"
              R"("secret":"s3cret","allow-lan":false,"ipv6":false,"dns":{"enable":false},"proxies":[],)"
              R"("proxy-groups":[],"rules":["MATCH,DIRECT"]})");
}

} // namespace
