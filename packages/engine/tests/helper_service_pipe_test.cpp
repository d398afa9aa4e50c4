#include "service/other_hosts/windows_helper_service_pipe.h"

#include "vpn_engine/engine_exception.h"
#include "test_support/async.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <optional>

using namespace tarvel;
using namespace std::chrono_literals;

namespace {

// A stand-in helper program: a shell script that logs its arguments and prints what the test wants.
struct StandInHelper {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("app-helper")); }
    QString callLog() const { return dir.filePath(QStringLiteral("calls.log")); }

    void script(const QString& body) {
        QFile::remove(callLog());
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n").arg(callLog()).toUtf8());
        f.write(body.toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QStringList calls() const {
        QFile f(callLog());
        if (!f.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    WindowsHelperServicePipe pipe(WindowsHelperServicePipe::Timing timing = {}) const {
        return WindowsHelperServicePipe(path(), std::make_shared<QProcessRunner>(), Clock::system(), timing);
    }
};

// Runs `task` to its end while the test goes on, its answer in `out`.
QCoro::Task<void> keepResult(QCoro::Task<QString> task, std::optional<QString>& out) {
    out = co_await std::move(task);
}

QString codeOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const EngineException& e) {
        return e.code();
    }
    return QStringLiteral("(no failure)");
}

} // namespace

TEST(WindowsHelperServicePipe, PicksTheFirstJsonLineAfterLogOutput) {
    struct Case {
        const char* output;
        const char* expected; // the answer's JSON, or the failure text
    };
    const std::vector<Case> cases = {
        {"starting\n  {\"ok\":true}\n{\"ok\":false}\n", R"({"ok":true})"},
        {"log\r\n\t{\"a\":1}\r{\"b\":2}", R"({"a":1})"},
        {"no answer here\n", "no JSON response line"},
        {"", "no JSON response line"},
        {"{not json\n{\"ok\":true}\n", "the helper's answer line is not a JSON object"},
        {"[1]\n{\"x\":null}\n", R"({"x":null})"},
    };
    for (const auto& c : cases) {
        std::string got;
        try {
            got = WindowsHelperServicePipe::answerLine(QByteArray(c.output)).dump();
        } catch (const HelperAnswerException& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.expected) << c.output;
    }
    EXPECT_THROW(WindowsHelperServicePipe::answerLine(QByteArray("{\"ok\":true}\xff\n")), HelperAnswerException);
}

TEST(WindowsHelperServicePipe, StatusReadsFlagsExactlyAndFallsBackToNotInstalled) {
    StandInHelper helper;
    struct Case {
        const char* answer;
        HelperStatus expected;
    };
    HelperStatus running;
    running.installed = running.running = true;
    HelperStatus full = running;
    full.coreRunning = full.tunUp = true;
    full.coreError = QStringLiteral("crashed");
    full.corePath = QStringLiteral("C:/cores/mihomo.exe");
    const std::vector<Case> cases = {
        {R"({"ok":true,"coreRunning":true,"tunUp":true,"wintunPresent":"true","coreError":"crashed","corePath":"C:/cores/mihomo.exe"})", full},
        {R"({"ok":true,"corePath":"","coreError":null})", running},
        {R"({"ok":"true"})", HelperStatus::notInstalled()},
        {R"({"ok":true,"coreError":5})", HelperStatus::notInstalled()},
        {"", HelperStatus::notInstalled()},
    };
    for (const auto& c : cases) {
        helper.script(QStringLiteral("echo 'helper 1.0'\necho '%1'\n").arg(QString::fromUtf8(c.answer)));
        auto pipe = helper.pipe();
        EXPECT_EQ(test::await(pipe.status()), c.expected) << c.answer;
        EXPECT_EQ(helper.calls().value(0), QStringLiteral("--json ping"));
    }
    EXPECT_EQ(full.toString(), QStringLiteral("HelperStatus(installed:true, running:true, core:true, tun:true, wintun:false, coreErr:crashed)"));
    EXPECT_EQ(HelperStatus::notInstalled().toString(),
              QStringLiteral("HelperStatus(installed:false, running:false, core:false, tun:false, wintun:false, coreErr:null)"));
}

TEST(WindowsHelperServicePipe, CoreCommandsGiveThePathOrTheHelpersCode) {
    StandInHelper helper;
    struct Case {
        const char* body;
        const char* expected; // the path, or the failure code
    };
    const std::vector<Case> cases = {
        {R"(echo '{"ok":true,"corePath":"C:/cores/v1.19.31/mihomo.exe"}')", "C:/cores/v1.19.31/mihomo.exe"},
        {R"(echo '{"ok":true}')", "service_unavailable"},
        {R"(echo '{"ok":true,"corePath":""}')", "service_unavailable"},
        {R"(echo '{"ok":false,"error":"coreRunning"}')", "coreRunning"},
        {R"(echo '{"ok":false}')", "service_unavailable"},
        {"exit 0", "service_unavailable"},
        {"echo '{broken'", "service_unavailable"},
    };
    for (const auto& c : cases) {
        helper.script(QString::fromUtf8(c.body) + QLatin1Char('\n'));
        auto pipe = helper.pipe();
        QString got;
        try {
            got = test::await(pipe.installCore(QStringLiteral("v1.19.31")));
        } catch (const EngineException& e) {
            got = e.code();
        }
        EXPECT_EQ(got, QString::fromUtf8(c.expected)) << c.body;
        EXPECT_EQ(helper.calls().value(0), QStringLiteral("--json installcore v1.19.31"));
    }
    helper.script(QStringLiteral("echo '{\"ok\":true,\"corePath\":\"/old\"}'\n"));
    auto pipe = helper.pipe();
    EXPECT_EQ(test::await(pipe.rollbackCore()), QStringLiteral("/old"));
    EXPECT_EQ(helper.calls().value(0), QStringLiteral("--json rollbackcore"));
}

TEST(WindowsHelperServicePipe, TimeOutsKillTheHelperAndGiveServiceUnavailable) {
    StandInHelper helper;
    const QString go = helper.dir.filePath(QStringLiteral("go"));
    const QString pids = helper.dir.filePath(QStringLiteral("pids"));
    // The core install answers once the test lets it; every other request never answers.
    helper.script(QStringLiteral("echo $$ >> '%1'\n"
                                 "if [ \"$2\" = installcore ]; then\n"
                                 "  while [ ! -e '%2' ]; do sleep 0.02; done\n"
                                 "  echo '{\"ok\":true,\"corePath\":\"/p\"}'\n"
                                 "else\n"
                                 "  exec sleep 600\n"
                                 "fi\n")
                      .arg(pids, go));
    WindowsHelperServicePipe::Timing timing;
    timing.request = 150ms;
    timing.installCore = std::chrono::hours(1);
    auto installer = helper.pipe(timing);
    std::optional<QString> installed;
    auto installing = keepResult(installer.installCore(QStringLiteral("v1")), installed);

    auto pipe = helper.pipe(timing);
    EXPECT_EQ(codeOf([&] { test::await(pipe.rollbackCore()); }), QStringLiteral("service_unavailable"));
    EXPECT_FALSE(test::await(pipe.health()));
    EXPECT_EQ(test::await(pipe.status()), HelperStatus::notInstalled());

    // The install has outlived three request time-outs and still waits: it has a bound of its own.
    EXPECT_FALSE(installed.has_value());
    QFile(go).open(QIODevice::WriteOnly);
    test::await(std::move(installing));
    EXPECT_EQ(installed, QStringLiteral("/p"));

    // No helper is left running, the silent ones included.
    QFile file(pids);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty()) {
            const auto pid = static_cast<pid_t>(line.toLongLong());
            EXPECT_TRUE(test::spinUntil([pid] { return ::kill(pid, 0) == -1 && errno == ESRCH; })) << pid;
        }
    }
}

TEST(WindowsHelperServicePipe, WaitForHealthStopsAtTheFirstHealthyAnswerOrAfterTwelve) {
    StandInHelper helper;
    WindowsHelperServicePipe::Timing timing;
    timing.healthPause = 5ms;
    // Healthy from the third request on.
    helper.script(QStringLiteral("n=$(wc -l < '%1')\nif [ \"$n\" -ge 3 ]; then echo '{\"ok\":true}'; else echo '{\"ok\":false}'; fi\n")
                      .arg(helper.callLog()));
    auto pipe = helper.pipe(timing);
    EXPECT_TRUE(test::await(pipe.waitForHealth()));
    EXPECT_EQ(helper.calls().size(), 3);

    StandInHelper never;
    never.script(QStringLiteral("echo nothing\n"));
    auto silent = never.pipe(timing);
    EXPECT_FALSE(test::await(silent.waitForHealth()));
    EXPECT_EQ(never.calls().size(), 12);
    EXPECT_EQ(never.calls().value(0), QStringLiteral("--json health"));
}

TEST(WindowsHelperServicePipe, ElevatedInstallQuotesThePathAndNeedsExitZero) {
    std::vector<ProcessRequest> runs;
    int exitCode = 0;
    auto runner = std::make_shared<ScriptedProcessRunner>([&](const ProcessRequest& r) {
        runs.push_back(r);
        ProcessResult result;
        result.started = true;
        result.exitCode = exitCode;
        return result;
    });
    WindowsHelperServicePipe pipe(QString::fromUtf8("C:\\Users\\O'Brien\\app\u2019s\\app-helper.exe"), runner);
    test::await(pipe.install());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].program, QStringLiteral("powershell"));
    EXPECT_EQ(runs[0].arguments.mid(0, 3), (QStringList{"-NoProfile", "-NonInteractive", "-Command"}));
    EXPECT_EQ(runs[0].arguments.value(3),
              QString::fromUtf8("$ErrorActionPreference='Stop';try{$p=Start-Process -FilePath "
                                "'C:\\Users\\O''Brien\\app\u2019\u2019s\\app-helper.exe' -ArgumentList 'install' "
                                "-Verb RunAs -Wait -PassThru;exit $p.ExitCode}catch{exit 1}"));
    EXPECT_LE(runs[0].timeout.count(), 0); // the user answers the prompt: no time-out
    exitCode = 1;
    EXPECT_EQ(codeOf([&] { test::await(pipe.uninstall()); }), QStringLiteral("service_unavailable"));
    EXPECT_TRUE(runs[1].arguments.value(3).contains(QStringLiteral("-ArgumentList 'uninstall'")));
}
