/*
 * Runs uninstallApp over a table of step results and checks, for each row, the outcome, the steps
 * that ran in order, and the exact log lines. Each fake step adds its name to a shared list before
 * it can fail, so a failing step still counts as called. The rows pin the order stop, helper,
 * login item, data. A stop or helper that does not succeed ends the run there, while a failed
 * login item is only logged and the outcome stays removed.
 */
#include "data/application/uninstall_app.h"
#include "test_support/async.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace tarvel;

namespace {

// answersFalse matters for the helper alone, whose task yields a bool; step() would treat it like
// ok.
enum class Step { ok, fails, answersFalse };

struct Plan {
    Step stop = Step::ok;
    Step helper = Step::ok;
    Step loginItem = Step::ok;
    Step data = Step::ok;
};

std::function<QCoro::Task<void>()> step(QStringList& calls, const char* name, Step kind) {
    return [&calls, name, kind]() -> QCoro::Task<void> {
        calls.append(name);
        if (kind == Step::fails) {
            throw std::runtime_error(std::string(name) + " failed");
        }
        // A co_ keyword makes the lambda a coroutine, so the throw above is delivered through the
        // task instead of leaving the call itself.
        co_return;
    };
}

} // namespace

TEST(UninstallApp, OutcomesAndLogLines) {
    const QString stopped = "uninstall: session stopped and host state handed back";
    const QString helperGone = "uninstall: privileged component removed";
    const QString loginGone = "uninstall: login item removed";
    const QString dataGone = "uninstall: app data deleted";
    struct Case {
        const char* name;
        Plan plan;
        UninstallOutcome outcome;
        QStringList calls;
        QStringList logs;
    };
    const QStringList all = {"stop", "helper", "login item", "data"};
    // Plan is filled in field order and omitted fields stay ok: {Step::ok, Step::fails} fails the
    // helper alone.
    const std::vector<Case> cases = {
        {"everything removed", {}, UninstallOutcome::removed, all, {stopped, helperGone, loginGone, dataGone}},
        {"host not given back", {Step::fails}, UninstallOutcome::failed, {"stop"},
         {"uninstall: aborted — the host was not given back (stop failed)"}},
        {"helper stays", {Step::ok, Step::answersFalse}, UninstallOutcome::helperRemains, {"stop", "helper"},
         {stopped, "uninstall: the privileged component was not removed; nothing else touched"}},
        {"helper removal fails", {Step::ok, Step::fails}, UninstallOutcome::failed, {"stop", "helper"},
         {stopped, "uninstall: the privileged component could not be removed (helper failed)"}},
        {"only the login item stays", {Step::ok, Step::ok, Step::fails}, UninstallOutcome::removed, all,
         {stopped, helperGone, "uninstall: the login item could not be removed (login item failed)", dataGone}},
        {"app data stays", {Step::ok, Step::ok, Step::ok, Step::fails}, UninstallOutcome::failed, all,
         {stopped, helperGone, loginGone, "uninstall: the app data could not be deleted (data failed)"}},
    };
    for (const auto& c : cases) {
        QStringList calls;
        QStringList logs;
        UninstallSteps steps;
        steps.stop = step(calls, "stop", c.plan.stop);
        // The kind is copied into the closure, and steps must outlive the await because the
        // coroutine reads its captures from there.
        steps.removeHelper = [&calls, kind = c.plan.helper]() -> QCoro::Task<bool> {
            calls.append("helper");
            if (kind == Step::fails) {
                throw std::runtime_error("helper failed");
            }
            co_return kind == Step::ok;
        };
        steps.removeLoginItem = step(calls, "login item", c.plan.loginItem);
        steps.deleteAppData = step(calls, "data", c.plan.data);
        steps.log = [&logs](const QString& line) { logs.append(line); };
        EXPECT_EQ(test::await(uninstallApp(steps)).outcome, c.outcome) << c.name;
        EXPECT_EQ(calls, c.calls) << c.name;
        EXPECT_EQ(logs, c.logs) << c.name;
    }
}
