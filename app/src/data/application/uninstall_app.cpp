/*
 * Runs the removal steps one after another and maps how they end to an outcome. Stop, helper
 * removal and data deletion each end the run when they throw, while a login-item failure is logged
 * and passed over. App data goes last, so an earlier abort leaves it in place.
 */
#include "data/application/uninstall_app.h"

#include "base/detached.h"

namespace tarvel {

namespace {

// Call only inside a catch block: the text in parentheses describes the exception being handled.
QString withFailure(const char* what) {
    return QStringLiteral("uninstall: ") + QString::fromUtf8(what) + QStringLiteral(" (") +
           detail::describeCurrentException() + QStringLiteral(")");
}

} // namespace

// `steps` is taken by value, so the coroutine frame owns the operations across each await, and
// `note` can refer to them.
QCoro::Task<UninstallResult> uninstallApp(UninstallSteps steps) {
    const auto note = [&steps](const QString& step) { steps.log(QStringLiteral("uninstall: ") + step); };

    try {
        auto task = steps.stop();
        co_await task;
    } catch (...) {
        steps.log(withFailure("aborted — the host was not given back"));
        co_return UninstallResult{UninstallOutcome::failed};
    }
    note(QStringLiteral("session stopped and host state handed back"));

    bool helperRemoved = false;
    try {
        auto task = steps.removeHelper();
        helperRemoved = co_await task;
    } catch (...) {
        steps.log(withFailure("the privileged component could not be removed"));
        co_return UninstallResult{UninstallOutcome::failed};
    }
    // A plain false is told apart from a throw: it gives `helperRemains`, not `failed`.
    if (!helperRemoved) {
        note(QStringLiteral("the privileged component was not removed; nothing else touched"));
        co_return UninstallResult{UninstallOutcome::helperRemains};
    }
    note(QStringLiteral("privileged component removed"));

    // Becomes true only after the await, so a step that throws logs its failure without the
    // success line.
    bool loginItemRemoved = false;
    try {
        auto task = steps.removeLoginItem();
        co_await task;
        loginItemRemoved = true;
    } catch (...) {
        steps.log(withFailure("the login item could not be removed"));
    }
    if (loginItemRemoved) {
        note(QStringLiteral("login item removed"));
    }

    try {
        auto task = steps.deleteAppData();
        co_await task;
    } catch (...) {
        steps.log(withFailure("the app data could not be deleted"));
        co_return UninstallResult{UninstallOutcome::failed};
    }
    note(QStringLiteral("app data deleted"));
    co_return UninstallResult{UninstallOutcome::removed};
}

} // namespace tarvel
