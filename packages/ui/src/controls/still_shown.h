#pragma once

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace tarvel {

/// Whether a view is still shown: alive and in a window. Not `visible`: a destination the shell
/// hides stays alive and shown in this sense, and its awaited actions must still finish.
[[nodiscard]] bool isStillShown(const QQuickItem* item);

/// Holds a view across a wait; ask it afterwards whether the view is still shown.
class StillShownGuard {
public:
    explicit StillShownGuard(QQuickItem* item) : m_item(item) {}
    [[nodiscard]] bool stillShown() const { return isStillShown(m_item.data()); }
    [[nodiscard]] QQuickItem* item() const { return m_item.data(); }

private:
    QPointer<QQuickItem> m_item;
};

/// Calls `fn` once the window of `item` has drawn its next frame, only if `item` is still shown
/// then. A view's own tap handler uses it so that what it reports happens after the frame.
void callAfterFrame(QQuickItem* item, std::function<void()> fn);

/// QML's door to the guard and the after-frame call: `Frames.afterFrame(view, () => ...)`.
class Frames : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE bool stillShown(QQuickItem* item) const { return isStillShown(item); }
    Q_INVOKABLE void afterFrame(QQuickItem* item, const QJSValue& callback) const;
};

} // namespace tarvel
