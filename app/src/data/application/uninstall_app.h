#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

namespace tarvel {

enum class UninstallOutcome { removed, helperRemains, failed };

struct UninstallResult {
    UninstallOutcome outcome = UninstallOutcome::failed;

    bool operator==(const UninstallResult&) const = default;
};

/// The steps that take the application off the machine, named so no caller can mix up their order.
struct UninstallSteps {
    /// Stops the session and hands the host state back.
    std::function<QCoro::Task<void>()> stop;
    /// Removes the privileged helper; false when it is still there.
    std::function<QCoro::Task<bool>()> removeHelper;
    std::function<QCoro::Task<void>()> removeLoginItem;
    std::function<QCoro::Task<void>()> deleteAppData;
    std::function<void(const QString&)> log;
};

/// Runs stop, helper removal, login-item removal and app-data deletion in this order, logging each
/// step. Stops at the first failed step that must succeed: nothing is deleted while the host was not
/// given back or the helper is still installed. A login item that stays is only logged. Never fails.
QCoro::Task<UninstallResult> uninstallApp(UninstallSteps steps);

} // namespace tarvel
