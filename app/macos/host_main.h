#pragma once

#include <functional>

class QQuickWindow;

namespace tarvel::host {

/// What a caller other than `main` may watch during start-up (the start-up benchmark); the
/// shipped host passes none.
struct HostStartHooks {
    /// The main window, right after the interface file made it and before App runs.
    std::function<void(QQuickWindow& window)> mainWindowCreated;
};

/// The host's start-up: the application object, the delegate, the main window from the interface
/// file, App's entry; then the event loop. Its result is the process's exit status.
int hostMain(int argc, char** argv, const HostStartHooks& hooks = {});

} // namespace tarvel::host
