#pragma once

#include <functional>

class QQuickWindow;

namespace tarvel {

/// "After the first frame": a process-wide one-shot. Background duties that would slow the first
/// paint (the update check, the subscription refresh, adopting a running session) wait for it.
/// The root fires it on the main window's first frame swap; tests fire it by hand. Everything
/// here runs on the UI thread.

/// Runs `action` once the first frame is up: at once when it already is, else when it comes
/// (in the order the actions were given).
void afterFirstFrame(std::function<void()> action);

/// Whether the first frame is up.
[[nodiscard]] bool firstFrameShown();

/// Marks the first frame as up and runs the waiting actions; later calls do nothing.
void fireFirstFrame();

/// Fires the hook on `window`'s first frame swap (delivered to the UI thread).
void fireFirstFrameOnSwap(QQuickWindow& window);

/// Tests only: forgets the frame and drops the waiting actions, so the next test starts before it.
void resetFirstFrameForTests();

} // namespace tarvel
