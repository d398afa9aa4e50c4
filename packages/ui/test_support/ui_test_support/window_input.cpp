#include "ui_test_support/window_input.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>
#include <QWheelEvent>

namespace tarvel::test {

namespace {

// Each object is looked at once: an item is usually both a visual and an object child of its
// parent, and walking both ways again at every level grows with 2 to the power of the depth.
QObject* findNamed(QObject* from, const QString& name, QSet<QObject*>& seen) {
    if (!from || seen.contains(from)) {
        return nullptr;
    }
    seen.insert(from);
    if (from->objectName() == name) {
        return from;
    }
    // Visual children (repeaters, loaders and delegates parent items without owning them) ...
    if (auto* item = qobject_cast<QQuickItem*>(from)) {
        for (QQuickItem* child : item->childItems()) {
            if (QObject* found = findNamed(child, name, seen)) {
                return found;
            }
        }
    }
    // ... and object children (non-visual objects, popups) ...
    for (QObject* child : from->children()) {
        if (QObject* found = findNamed(child, name, seen)) {
            return found;
        }
    }
    // ... and a popup's contents, which are neither while it is closed.
    if (from->inherits("QQuickPopup")) {
        if (QObject* found = findNamed(from->property("contentItem").value<QQuickItem*>(), name, seen)) {
            return found;
        }
    }
    return nullptr;
}

void collectNamed(QObject* from, const QString& name, QSet<QObject*>& seen, QList<QObject*>& found) {
    if (!from || seen.contains(from)) {
        return;
    }
    seen.insert(from);
    const bool prefix = name.endsWith(u'*');
    if (prefix ? from->objectName().startsWith(QStringView(name).chopped(1)) && !from->objectName().isEmpty()
               : from->objectName() == name) {
        found.append(from);
    }
    if (auto* item = qobject_cast<QQuickItem*>(from)) {
        for (QQuickItem* child : item->childItems()) {
            collectNamed(child, name, seen, found);
        }
    }
    for (QObject* child : from->children()) {
        collectNamed(child, name, seen, found);
    }
    if (from->inherits("QQuickPopup")) {
        collectNamed(from->property("contentItem").value<QQuickItem*>(), name, seen, found);
    }
}

} // namespace

QList<QObject*> findAllInWindow(QQuickWindow& window, const QString& objectName) {
    QSet<QObject*> seen;
    QList<QObject*> found;
    collectNamed(window.contentItem(), objectName, seen, found);
    return found;
}

QObject* findNamedObject(QObject* from, const QString& objectName) {
    QSet<QObject*> seen;
    return findNamed(from, objectName, seen);
}

QObject* findInWindow(QQuickWindow& window, const QString& objectName, QObject* first) {
    if (first) {
        if (QObject* found = findNamedObject(first, objectName)) {
            return found;
        }
    }
    // Open popups and dialogs lie in the window's overlay, beside the root.
    return findNamedObject(window.contentItem(), objectName);
}

QPoint itemPoint(const QQuickItem& item, std::optional<QPointF> offset) {
    const QPointF local = offset.value_or(QPointF(item.width() / 2, item.height() / 2));
    return item.mapToScene(local).toPoint();
}

void settleEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

namespace {

void settleIf(Settle settle) {
    if (settle == Settle::now) {
        settleEvents();
    }
}

} // namespace

void clickItem(QQuickWindow& window, QQuickItem& item, std::optional<QPointF> offset, Settle settle) {
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, itemPoint(item, offset));
    settleIf(settle);
}

void hoverItem(QQuickWindow& window, QQuickItem& item, Settle settle) {
    QTest::mouseMove(&window, itemPoint(item));
    settleIf(settle);
}

void wheelOverItem(QQuickWindow& window, QQuickItem& item, QPoint angleDelta, Settle settle) {
    const QPointF at = itemPoint(item);
    QWheelEvent wheel(at, window.mapToGlobal(at), QPoint(), angleDelta, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // On the mouse events' clock, a frame after the last: a flickable takes its speed from the
    // time since the event before and ignores a wheel that seems to come earlier.
    QTest::lastMouseTimestamp += 16;
    wheel.setTimestamp(static_cast<quint64>(QTest::lastMouseTimestamp));
    QCoreApplication::sendEvent(&window, &wheel);
    settleIf(settle);
}

void typeIntoItem(QQuickWindow& window, QQuickItem& item, const QString& text, Settle settle) {
    window.requestActivate();
    item.forceActiveFocus();
    // One key press per character, carrying the character itself (any script).
    for (const QChar c : text) {
        const Qt::Key code = c.unicode() < 128 ? QTest::asciiToKey(static_cast<char>(c.unicode())) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, &window, code, QString(c), Qt::NoModifier);
    }
    settleIf(settle);
}

void pressKey(QQuickWindow& window, Qt::Key key, Qt::KeyboardModifiers modifiers, Settle settle) {
    QTest::keyClick(&window, key, modifiers);
    settleIf(settle);
}

} // namespace tarvel::test
