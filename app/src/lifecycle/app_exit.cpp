#include "lifecycle/app_exit.h"

#include "base/detached.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <cstdint>
#include <utility>

namespace tarvel {

namespace {

struct AppExitState {
    std::uint64_t nextId = 1;
    std::uint64_t handlerId = 0;
    AppExitHandler handler;
    bool requested = false;
    std::function<void()> quitForTests;
};

AppExitState& exitState() {
    static AppExitState state;
    return state;
}

void quitNow() {
    auto& state = exitState();
    if (state.quitForTests) {
        // A copy: the test may reset the seam from inside it.
        auto quit = state.quitForTests;
        quit();
        return;
    }
    // exit, not quit: quit would come back here as a quit request.
    QCoreApplication::exit(0);
}

QCoro::Task<void> runExit(AppExitHandler handler) {
    if (handler) {
        try {
            auto task = handler();
            co_await task;
        } catch (...) {
            // Nothing may keep the application from exiting.
        }
    }
    quitNow();
}

/// Turns the host's quit requests into exit requests.
class QuitRequestFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
            // Ignored: the host (macOS termination) does not end the process meanwhile; the exit
            // comes once the quit flow is over.
            event->ignore();
            requestAppExit();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void requestAppExit() {
    auto& state = exitState();
    if (std::exchange(state.requested, true)) {
        return;
    }
    startDetached(runExit(state.handler), QStringLiteral("application exit"));
}

bool appExitRequested() { return exitState().requested; }

AppExitRegistration::~AppExitRegistration() {
    auto& state = exitState();
    if (state.handlerId == m_id) {
        state.handlerId = 0;
        state.handler = {};
    }
}

std::unique_ptr<AppExitRegistration> registerAppExitHandler(AppExitHandler handler) {
    auto& state = exitState();
    const std::uint64_t id = state.nextId++;
    state.handlerId = id;
    state.handler = std::move(handler);
    return std::unique_ptr<AppExitRegistration>(new AppExitRegistration(id));
}

QObject* routeAppQuitRequests(QCoreApplication& app) {
    auto* filter = new QuitRequestFilter(&app);
    app.installEventFilter(filter);
    return filter;
}

void setAppQuitForTests(std::function<void()> quit) { exitState().quitForTests = std::move(quit); }

void resetAppExitForTests() { exitState().requested = false; }

} // namespace tarvel
