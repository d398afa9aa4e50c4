#include "lifecycle/first_frame.h"

#include <QCoreApplication>
#include <QQuickWindow>

#include <utility>
#include <vector>

namespace tarvel {

namespace {

struct FirstFrameState {
    bool shown = false;
    std::vector<std::function<void()>> waiting;
};

FirstFrameState& firstFrameState() {
    static FirstFrameState state;
    return state;
}

} // namespace

void afterFirstFrame(std::function<void()> action) {
    if (!action) {
        return;
    }
    auto& state = firstFrameState();
    if (state.shown) {
        action();
        return;
    }
    state.waiting.push_back(std::move(action));
}

bool firstFrameShown() { return firstFrameState().shown; }

void fireFirstFrame() {
    auto& state = firstFrameState();
    if (state.shown) {
        return;
    }
    state.shown = true;
    // Taken out first: an action may add another, which then runs at once.
    auto waiting = std::exchange(state.waiting, {});
    for (auto& action : waiting) {
        action();
    }
}

void fireFirstFrameOnSwap(QQuickWindow& window) {
    // The threaded render loop swaps on its own thread: the queued connection brings the signal to
    // the UI thread, where the hook's state lives.
    QObject::connect(&window, &QQuickWindow::frameSwapped, QCoreApplication::instance(), [] { fireFirstFrame(); },
                     static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
}

void resetFirstFrameForTests() {
    auto& state = firstFrameState();
    state.shown = false;
    state.waiting.clear();
}

} // namespace tarvel
