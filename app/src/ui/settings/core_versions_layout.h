#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

/// The scroll offset that brings the active row into view: 0 without an active row or a row
/// height; else the active row as the last visible one, within the list's scroll range.
[[nodiscard]] double activeRowScrollOffset(int activeIndex, int count, int visibleRows, double rowHeight);
/// How many rows of `rowHeight` fit into `available`: its whole part, at least 1.
[[nodiscard]] int coreVersionsVisibleRows(double available, double rowHeight);

/// The core versions list's arithmetic for QML.
class CoreVersionsLayout final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE double scrollOffset(int activeIndex, int count, int visibleRows, double rowHeight) const {
        return activeRowScrollOffset(activeIndex, count, visibleRows, rowHeight);
    }
    Q_INVOKABLE int visibleRows(double available, double rowHeight) const {
        return coreVersionsVisibleRows(available, rowHeight);
    }
};

} // namespace tarvel
