#pragma once

#include <qcoro/qcorotask.h>

#include <memory>

namespace tarvel {

/// Launch at login.
class AutostartService {
public:
    virtual ~AutostartService() = default;
    /// Whether the application starts at login from where it runs now. Never fails.
    virtual QCoro::Task<bool> isEnabled() = 0;
    /// Registers the application to start at the next login.
    virtual QCoro::Task<void> enable() = 0;
    /// Removes the registration; never fails for a missing one.
    virtual QCoro::Task<void> disable() = 0;
};

/// This host's login item: a MacosLoginItem in the user's LaunchAgents folder for the running
/// executable, over the system process runner.
[[nodiscard]] std::shared_ptr<AutostartService> autostartServiceFor();

} // namespace tarvel
