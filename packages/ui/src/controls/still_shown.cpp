#include "controls/still_shown.h"

#include <QQuickWindow>

#include <memory>

namespace tarvel {

bool isStillShown(const QQuickItem* item) {
    return item && item->window();
}

void callAfterFrame(QQuickItem* item, std::function<void()> fn) {
    if (!isStillShown(item)) {
        return;
    }
    QPointer<QQuickItem> guarded(item);
    QQuickWindow* window = item->window();
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto done = std::make_shared<bool>(false);
    // Queued: frameSwapped may come from the render thread, and the call belongs to the GUI thread
    // after the frame, never inside it.
    *connection = QObject::connect(
        window, &QQuickWindow::frameSwapped, item,
        [guarded, connection, done, fn = std::move(fn)] {
            QObject::disconnect(*connection);
            // Two frames may be queued before the first call runs.
            if (*done) {
                return;
            }
            *done = true;
            if (isStillShown(guarded.data())) {
                fn();
            }
        },
        Qt::QueuedConnection);
    window->update();
}

void Frames::afterFrame(QQuickItem* item, const QJSValue& callback) const {
    if (!callback.isCallable()) {
        return;
    }
    callAfterFrame(item, [callback]() mutable {
        const QJSValue result = callback.call();
        if (result.isError()) {
            qWarning("Frames.afterFrame: %s", qPrintable(result.toString()));
        }
    });
}

} // namespace tarvel
