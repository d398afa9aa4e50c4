#pragma once

// Walks over a window's item tree as a user sees it: the texts drawn, the cards and dialogs that
// hold them, the items a pointer can use, and what Tab reaches. The layout and keyboard checks of
// every screen are written once on top of these.

#include <QAccessible>
#include <QColor>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace tarvel::test {

/// The item's bounds in the window.
inline QRectF sceneRectOf(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

/// What names the item in a fault: its objectName, or its type and the nearest named ancestor.
inline QString describeItem(const QQuickItem* item) {
    if (!item) {
        return QStringLiteral("<none>");
    }
    if (!item->objectName().isEmpty()) {
        return item->objectName();
    }
    QString name = QString::fromLatin1(item->metaObject()->className());
    for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
        if (!up->objectName().isEmpty()) {
            return name + QStringLiteral(" in ") + up->objectName();
        }
    }
    return name;
}

inline bool isAncestorOf(const QQuickItem* ancestor, const QQuickItem* item) {
    for (const QQuickItem* up = item ? item->parentItem() : nullptr; up; up = up->parentItem()) {
        if (up == ancestor) {
            return true;
        }
    }
    return false;
}

/// A text the user reads: a Text or Label item with something to show.
inline bool isReadText(const QQuickItem* item) {
    return item->inherits("QQuickText") && !item->property("text").toString().trimmed().isEmpty();
}

/// The item is enabled and takes presses itself: a button or other control that acts on a click, a
/// field, a mouse area that takes a button, or an item with a tap handler.
inline bool isPointerUsable(const QQuickItem* item) {
    if (!item->isEnabled()) {
        return false;
    }
    if (item->inherits("QQuickAbstractButton") || item->inherits("QQuickComboBox") || item->inherits("QQuickSlider")) {
        return true;
    }
    if (item->inherits("QQuickMouseArea")) {
        return item->property("enabled").toBool() && item->acceptedMouseButtons() != Qt::NoButton;
    }
    if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) {
        return !item->property("readOnly").toBool() && item->activeFocusOnTab();
    }
    for (const QObject* child : item->children()) {
        if (child->inherits("QQuickTapHandler") && child->property("enabled").toBool()) {
            return true;
        }
    }
    return false;
}

/// A mouse area or tap handler with no look of its own: what it covers is the control.
inline bool isBareTapArea(const QQuickItem* item) {
    return item->inherits("QQuickMouseArea") || !item->inherits("QQuickControl");
}

/// A surface the user sees as a card, a chip or a dialog: a dialog's box, a filled or bordered
/// rectangle, or a control whose background is drawn. Gives its drawn bounds.
inline std::optional<QRectF> visualContainerRect(const QQuickItem* item) {
    if (item->inherits("QQuickPopupItem")) {
        return sceneRectOf(item);
    }
    if (item->inherits("QQuickRectangle")) {
        const QColor fill = item->property("color").value<QColor>();
        const QObject* border = item->property("border").value<QObject*>();
        const double borderWidth = border ? border->property("width").toDouble() : 0;
        const QColor borderColor = border ? border->property("color").value<QColor>() : QColor();
        if (item->width() > 0 && item->height() > 0 &&
            (fill.alpha() > 0 || (borderWidth > 0 && borderColor.alpha() > 0))) {
            return sceneRectOf(item);
        }
        return std::nullopt;
    }
    if (item->inherits("QQuickControl")) {
        const auto* background = item->property("background").value<QQuickItem*>();
        if (background && background->isVisible() && background->opacity() > 0 &&
            visualContainerRect(background)) {
            return sceneRectOf(background);
        }
    }
    return std::nullopt;
}

/// The nearest card, chip or dialog around `text`, or the window's content.
inline std::pair<const QQuickItem*, QRectF> containerOf(const QQuickItem* text) {
    const QQuickItem* last = text;
    for (const QQuickItem* up = text->parentItem(); up; up = up->parentItem()) {
        if (auto rect = visualContainerRect(up)) {
            return {up, *rect};
        }
        last = up;
    }
    return {last, sceneRectOf(last)};
}

struct SeenItem {
    const QQuickItem* item;
    QRectF rect;   ///< drawn bounds in the window
    QRectF shown;  ///< the part inside every clipping ancestor and the window
    QRectF clip;   ///< what those ancestors and the window let be seen
};

struct ItemCensus {
    std::vector<SeenItem> texts;
    std::vector<SeenItem> usable;
};

/// The visible texts and pointer-usable items below `root`: hidden and transparent subtrees and
/// what the clipping ancestors (a scrolled list) keep out of sight are left out.
inline ItemCensus takeCensus(QQuickItem* root) {
    ItemCensus census;
    const QRectF window = root->window() ? QRectF(QPointF(0, 0), root->window()->size()) : sceneRectOf(root);
    std::function<void(QQuickItem*, QRectF)> visit = [&](QQuickItem* item, QRectF clip) {
        if (!item->isVisible() || item->opacity() <= 0.01) {
            return;
        }
        if (item->clip()) {
            clip = clip.intersected(sceneRectOf(item));
        }
        if (clip.isEmpty()) {
            return;
        }
        const QRectF rect = isReadText(item) ? item->mapRectToScene(item->boundingRect()) : sceneRectOf(item);
        const QRectF shown = rect.intersected(clip);
        if (isReadText(item) && shown.width() > 1 && shown.height() > 1) {
            census.texts.push_back({item, rect, shown, clip});
        }
        if (isPointerUsable(item) && shown.width() > 1 && shown.height() > 1) {
            census.usable.push_back({item, rect, shown, clip});
        }
        for (QQuickItem* child : item->childItems()) {
            visit(child, clip);
        }
    };
    visit(root, window);
    return census;
}

inline bool containsWithin(const QRectF& outer, const QRectF& inner, double slack) {
    return inner.left() >= outer.left() - slack && inner.top() >= outer.top() - slack &&
           inner.right() <= outer.right() + slack && inner.bottom() <= outer.bottom() + slack;
}

inline QString rectText(const QRectF& r) {
    return QStringLiteral("(%1,%2 %3x%4)")
        .arg(r.x(), 0, 'f', 1)
        .arg(r.y(), 0, 'f', 1)
        .arg(r.width(), 0, 'f', 1)
        .arg(r.height(), 0, 'f', 1);
}

/// Where a text leaves its card or dialog, is cut short without an ellipsis, or is drawn under or
/// over an item a pointer uses that is not its own control. A text that elides stays within its
/// own bounds, so only those bounds have to stay inside. One line per fault.
inline QStringList layoutFaults(QQuickItem* root) {
    constexpr double kSlack = 1.0;
    const ItemCensus census = takeCensus(root);
    QStringList faults;
    for (const SeenItem& text : census.texts) {
        const QString what = QStringLiteral("\"%1\" (%2)")
                                 .arg(text.item->property("text").toString().left(60), describeItem(text.item));
        const auto [container, bounds] = containerOf(text.item);
        // What a list scrolled up or down or the window's bottom hides is no fault: only the rows
        // seen count. A text cut off at a side is.
        const QRectF seenRows(text.rect.left(), text.shown.top(), text.rect.width(), text.shown.height());
        const QRectF seenBounds(bounds.left(), std::max(bounds.top(), text.clip.top()), bounds.width(),
                                std::min(bounds.bottom(), text.clip.bottom()) - std::max(bounds.top(), text.clip.top()));
        if (!containsWithin(seenBounds, seenRows, kSlack)) {
            faults << QStringLiteral("%1 %2 leaves %3 %4")
                          .arg(what, rectText(text.rect), describeItem(container), rectText(bounds));
        }
        const bool elides = text.item->property("elide").toInt() != 0;
        if (text.item->property("truncated").toBool() && !elides) {
            faults << QStringLiteral("%1 is cut short without an ellipsis").arg(what);
        }
        for (const SeenItem& usable : census.usable) {
            if (usable.item == text.item || isAncestorOf(usable.item, text.item) ||
                isAncestorOf(text.item, usable.item)) {
                continue;
            }
            // A bare tap area around the whole text (a row that takes taps) is the text's own control.
            if (isBareTapArea(usable.item) && containsWithin(usable.rect, text.rect, kSlack)) {
                continue;
            }
            // So is one that covers the whole card the text is in.
            if (containsWithin(usable.rect, bounds, kSlack)) {
                continue;
            }
            const QRectF overlap = text.shown.intersected(usable.shown);
            if (overlap.width() > kSlack && overlap.height() > kSlack) {
                faults << QStringLiteral("%1 %2 overlaps %3 %4")
                              .arg(what, rectText(text.rect), describeItem(usable.item), rectText(usable.rect));
            }
        }
    }
    return faults;
}

/// The focusable item that stands for `usable`: itself, or the nearest ancestor that Tab reaches
/// (a focus scope around a tap area), or a descendant that Tab reaches (a field's input).
inline const QQuickItem* tabStopFor(const QQuickItem* usable, const std::vector<QQuickItem*>& stops) {
    for (const QQuickItem* stop : stops) {
        if (stop == usable || isAncestorOf(usable, stop)) {
            return stop;
        }
    }
    const QQuickItem* nearest = nullptr;
    for (const QQuickItem* stop : stops) {
        if (isAncestorOf(stop, usable) && (!nearest || isAncestorOf(nearest, stop))) {
            nearest = stop;
        }
    }
    return nearest;
}

/// Whether the item takes a Space or an Enter press itself. Only the press is sent: a button acts
/// on the release, which never comes, and lets the press go when the focus moves on; an item with
/// a key handler of its own acts on the press.
inline bool takesActivationKey(QQuickItem* item) {
    // A field takes typing, Space among it.
    if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) {
        return true;
    }
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier,
                        key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r"));
        press.setAccepted(false);
        QCoreApplication::sendEvent(item, &press);
        if (press.isAccepted()) {
            return true;
        }
    }
    return false;
}

/// Whether pressing the key acts only on its release (a Qt Quick button), so that a press alone
/// changes nothing.
inline bool actsOnRelease(const QQuickItem* item) {
    return item->inherits("QQuickAbstractButton") || item->inherits("QQuickTextInput") ||
           item->inherits("QQuickTextEdit");
}

/// What assistive tools hear of the item: a role other than none and a name. Empty when it is
/// announced properly.
inline QString announcementFault(QQuickItem* item) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
    if (!iface) {
        // Without a platform that runs assistive tools (offscreen) a control makes its accessible
        // part only when asked for in QML; its role is then its type's, its name its text.
        const bool control = item->inherits("QQuickControl") || item->inherits("QQuickTextInput");
        if (!control) {
            return QStringLiteral("%1 announces nothing").arg(describeItem(item));
        }
        for (const char* name : {"text", "placeholderText", "displayText"}) {
            if (!item->property(name).toString().trimmed().isEmpty()) {
                return {};
            }
        }
        return QStringLiteral("%1 announces no name").arg(describeItem(item));
    }
    const QAccessible::Role role = iface->role();
    if (role == QAccessible::NoRole || role == QAccessible::Client || role == QAccessible::Pane) {
        return QStringLiteral("%1 announces no role").arg(describeItem(item));
    }
    if (iface->text(QAccessible::Name).trimmed().isEmpty()) {
        return QStringLiteral("%1 announces no name").arg(describeItem(item));
    }
    return {};
}

} // namespace tarvel::test
