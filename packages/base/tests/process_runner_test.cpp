#include "base/process_runner.h"

#include "test_support/async.h"

#include <gtest/gtest.h>

using namespace tarvel;
using namespace std::chrono_literals;

TEST(ProcessRunner, RunsAChildWithArgumentsInputAndEnvironment) {
    QProcessRunner runner;
    ProcessRequest request{QStringLiteral("/bin/sh"),
                           {QStringLiteral("-c"), QStringLiteral("read x; echo \"$x-$1-$TARVEL_X\"; echo oops >&2; exit 3"),
                            QStringLiteral("sh"), QStringLiteral("arg")}};
    request.standardInput = QByteArray("in\n");
    request.environment[QStringLiteral("TARVEL_X")] = QStringLiteral("env");
    const auto result = test::await(runner.run(request));
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.standardOutput, QByteArray("in-arg-env\n"));
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.failureText(), QStringLiteral("oops"));
}

TEST(ProcessRunner, ReportsAMissingProgramAndKillsOnTimeOut) {
    QProcessRunner runner;
    const auto missing = test::await(runner.run({QStringLiteral("/nonexistent/tool"), {}}));
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.failureText(), QStringLiteral("exit -1"));

    ProcessRequest slow{QStringLiteral("/bin/sleep"), {QStringLiteral("10")}};
    slow.timeout = 200ms;
    const auto result = test::await(runner.run(slow));
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.ok());
}

TEST(ProcessResult, FailureTextFallsBackFromStderrToStdoutToExitCode) {
    ProcessResult r;
    r.started = true;
    r.exitCode = 4;
    EXPECT_EQ(r.failureText(), QStringLiteral("exit 4"));
    r.standardOutput = "\n out line \nsecond";
    EXPECT_EQ(r.failureText(), QStringLiteral("out line"));
    r.standardError = "err line\nmore";
    EXPECT_EQ(r.failureText(), QStringLiteral("err line"));
}
