/*
 * Checks how the termination guard reacts to signals, in two ways. The process tests run a probe
 * tool as a child, send it real signals, and compare the lines it prints and how it exits, since a
 * real guard ends its own process. The last test builds a guard in this process from hand-fed
 * streams and a recorded exit function, which lets it look at subscriptions that a child could not
 * expose. In the child tests a signal is sent only after the "ready:" line, when the probe has
 * announced that it is set up.
 */
#include "platform/termination_guard.h"

#include "test_support/async.h"

#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <stdexcept>

using namespace tarvel;

namespace {

// The guard in a child process of its own: it ends that process.
struct GuardProcess {
    QProcess process;
    QStringList lines;

    // Standard error is merged into standard output, so `lines` holds everything the child prints
    // on either channel.
    explicit GuardProcess(const QStringList& options) {
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(test::toolPath(QStringLiteral("host_probe")), QStringList{"guard"} + options);
    }
    // A failed ASSERT leaves the test early, perhaps with a child whose release hangs by design;
    // killing it here keeps it from outliving the test.
    ~GuardProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // Takes complete lines only; a partly written one stays buffered until its newline arrives.
    void read() {
        while (process.canReadLine()) {
            lines << QString::fromUtf8(process.readLine()).trimmed();
        }
    }
    // Searches from the first line on every pass, so a line that an earlier call already read
    // still matches. Gives up early when the child has ended, since nothing more can come from it.
    bool waitFor(const QString& prefix, int ms = 20000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            read();
            for (const auto& l : lines) {
                if (l.startsWith(prefix)) {
                    return true;
                }
            }
            if (process.state() == QProcess::NotRunning) {
                read();
                return false;
            }
            // A short wait, so that the time limit and the child's state are looked at again even
            // when it prints nothing.
            process.waitForReadyRead(50);
        }
        return false;
    }
    void signal(int number) { ::kill(static_cast<pid_t>(process.processId()), number); }
    // Reads once more after the exit, so that the child's last lines are in `lines` when the test
    // compares them.
    bool finished(int ms = 20000) {
        const bool done = process.waitForFinished(ms);
        read();
        return done;
    }
    [[nodiscard]] bool exitedCleanly() const {
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
};

TEST(TerminationGuardProcess, EachSignalHandsTheHostBackAndExitsWithZero) {
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        const QString name = HostSignals::signalName(number);
        GuardProcess guard({"--release-ms", "50"});
        ASSERT_TRUE(guard.waitFor("ready: SIGTERM,SIGINT,SIGHUP")) << guard.lines.join('\n').toStdString();
        guard.signal(number);
        ASSERT_TRUE(guard.finished()) << name.toStdString();
        EXPECT_TRUE(guard.exitedCleanly()) << name.toStdString() << " exit " << guard.process.exitCode();
        const QStringList expected = {"log: termination guard: " + name + ", handing the host back",
                                      "release started", "release finished"};
        // The first line is the "ready:" one, so mid(1) leaves just what the signal caused, and in
        // that order.
        EXPECT_EQ(guard.lines.mid(1), expected) << guard.lines.join('\n').toStdString();
    }
}

TEST(TerminationGuardProcess, ReleaseThatHangsOrFailsIsLoggedAndTheProcessStillExits) {
    {
        GuardProcess guard({"--release-hangs", "--limit-ms", "300"});
        ASSERT_TRUE(guard.waitFor("ready:"));
        QElapsedTimer t;
        t.start();
        guard.signal(SIGTERM);
        ASSERT_TRUE(guard.finished());
        // The release never finishes, so the exit can only come from the 300 ms limit. The bound
        // is 250 to leave some room for timer inaccuracy.
        EXPECT_GE(t.elapsed(), 250);
        EXPECT_TRUE(guard.exitedCleanly());
        EXPECT_TRUE(guard.lines.contains("log: termination guard: release did not finish (timed out after 300 ms)"))
            << guard.lines.join('\n').toStdString();
    }
    {
        GuardProcess guard({"--release-ms", "10", "--release-fails"});
        ASSERT_TRUE(guard.waitFor("ready:"));
        guard.signal(SIGINT);
        ASSERT_TRUE(guard.finished());
        EXPECT_TRUE(guard.exitedCleanly());
        EXPECT_TRUE(guard.lines.contains("log: termination guard: release did not finish (release broke)"))
            << guard.lines.join('\n').toStdString();
    }
}

TEST(TerminationGuardProcess, SecondSignalDuringTheReleaseExitsAtOnce) {
    // The release hangs and its limit outlasts the test: only the second signal can end the process.
    GuardProcess guard({"--release-hangs", "--limit-ms", "3600000"});
    ASSERT_TRUE(guard.waitFor("ready:"));
    guard.signal(SIGHUP);
    // The second signal has to arrive while the release is running, so the test waits for its
    // first line before sending it.
    ASSERT_TRUE(guard.waitFor("release started"));
    guard.signal(SIGTERM);
    ASSERT_TRUE(guard.finished());
    EXPECT_TRUE(guard.exitedCleanly());
    const QStringList expected = {"log: termination guard: SIGHUP, handing the host back", "release started",
                                  "log: termination guard: SIGTERM again, exiting now"};
    EXPECT_EQ(guard.lines.mid(1), expected) << guard.lines.join('\n').toStdString();
}

TEST(TerminationGuardProcess, SignalAfterDisposeKillsTheProcessAsUsual) {
    GuardProcess guard({"--dispose"});
    ASSERT_TRUE(guard.waitFor("ready:"));
    guard.signal(SIGTERM);
    ASSERT_TRUE(guard.finished());
    // QProcess reports death by a signal as CrashExit, which shows that the default action ended
    // the child and not the guard's exit with 0.
    EXPECT_EQ(guard.process.exitStatus(), QProcess::CrashExit);
    EXPECT_FALSE(guard.lines.join('\n').contains("handing the host back"));
}

// Subscription bookkeeping, with streams and an exit of the test's own.
TEST(TerminationGuard, StreamErrorRefusesThatSignalOnceAndDisposeCancelsTheRest) {
    StreamController<QString> term;
    StreamController<QString> hup;
    QStringList logs;
    QStringList warnings;
    QList<int> exits;
    int releases = 0;
    auto clock = std::make_shared<FakeClock>();
    TerminationGuard guard([&](const QString& l) { logs << l; }, [&](const QString& w) { warnings << w; },
                           [&]() -> QCoro::Task<void> {
                               ++releases;
                               // The count goes up when the release is called, and the inner
                               // coroutine only completes. It captures nothing, so it does not
                               // matter that its temporary lambda is gone before the task is
                               // awaited.
                               return []() -> QCoro::Task<void> { co_return; }();
                           },
                           std::chrono::seconds(5), {{"SIGTERM", term.stream()}, {"SIGHUP", hup.stream()}},
                           [&](int status) { exits << status; }, clock);
    guard.install();
    EXPECT_EQ(guard.watchedSignals(), (QStringList{"SIGTERM", "SIGHUP"}));

    hup.addError(std::make_exception_ptr(std::runtime_error("no SIGHUP here")));
    // A second error on the same stream must add no warning: the first one has already ended that
    // subscription, while SIGTERM stays watched.
    hup.addError(std::make_exception_ptr(std::runtime_error("still none")));
    test::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(warnings, (QStringList{"termination guard: this host does not deliver a signal (no SIGHUP here)"}));
    EXPECT_EQ(guard.watchedSignals(), (QStringList{"SIGTERM"}));
    EXPECT_FALSE(hup.hasListeners());

    term.add("SIGTERM");
    ASSERT_TRUE(test::spinUntil([&] { return !exits.isEmpty(); }));
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(exits, (QList<int>{0}));
    EXPECT_EQ(logs, (QStringList{"termination guard: SIGTERM, handing the host back"}));

    // Disposing after the exit was recorded still has to cancel the SIGTERM subscription, the only
    // one left.
    test::await(guard.dispose());
    EXPECT_TRUE(guard.watchedSignals().isEmpty());
    EXPECT_FALSE(term.hasListeners());
}

} // namespace
