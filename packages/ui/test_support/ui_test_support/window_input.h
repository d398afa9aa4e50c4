#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <Qt>

#include <optional>

class QObject;
class QQuickItem;
class QQuickWindow;

// Finding and acting on a Qt Quick window's items the way a user does: by objectName, with mouse
// presses at an item's centre and key presses. Shared by the scene harness and by the stub App that
// drives the real window from another process.
namespace tarvel::test {

/// The object with this objectName at or below `from` (visual children, object children and a
/// popup's contents, open or not), or null.
[[nodiscard]] QObject* findNamedObject(QObject* from, const QString& objectName);
/// The object with this objectName below `first` (when given) or anywhere in the window's content,
/// the overlay that holds open popups and dialogs included, or null.
[[nodiscard]] QObject* findInWindow(QQuickWindow& window, const QString& objectName, QObject* first = nullptr);

/// Every object with this objectName in the window's content (repeated delegates, a layout's two
/// forms of one view), in the order findInWindow() meets them. A name ending in "*" matches every
/// objectName that starts with the rest (names that carry an id the caller does not know).
[[nodiscard]] QList<QObject*> findAllInWindow(QQuickWindow& window, const QString& objectName);

/// The point in window coordinates at the item's centre (or at `offset` within it).
[[nodiscard]] QPoint itemPoint(const QQuickItem& item, std::optional<QPointF> offset = std::nullopt);

/// Delivers what is queued (bindings, queued signals, started animations).
void settleEvents();

/// Whether an action below delivers what it queued before it returns, so that a scene test's next
/// line sees its effects, or leaves that to the event loop's later turns, as a user's input does
/// (a driver that measures the loop must not fold that work into the input's own turn).
enum class Settle { now, byTheLoop };

/// A press and release of the left button at the item's centre (or at `offset` within it).
void clickItem(QQuickWindow& window, QQuickItem& item, std::optional<QPointF> offset = std::nullopt,
               Settle settle = Settle::now);
/// The mouse moved onto the item's centre.
void hoverItem(QQuickWindow& window, QQuickItem& item, Settle settle = Settle::now);
/// A mouse wheel turned over the item's centre by `angleDelta` (eighths of a degree, 120 a notch;
/// a positive y scrolls up).
void wheelOverItem(QQuickWindow& window, QQuickItem& item, QPoint angleDelta, Settle settle = Settle::now);
/// Gives the item active focus and types `text` into the window, one key press per character.
void typeIntoItem(QQuickWindow& window, QQuickItem& item, const QString& text, Settle settle = Settle::now);
/// A press and release of one key.
void pressKey(QQuickWindow& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
              Settle settle = Settle::now);

} // namespace tarvel::test
