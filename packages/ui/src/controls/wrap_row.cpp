/*
 * Places visible children in runs, wrapping at the item's width. Child changes, property changes
 * and width changes all go through relayout, which only requests a polish; the positions are
 * worked out later in updatePolish. That pass first sorts children into runs, then positions them
 * once the run heights are known, and last reports the implicit size.
 */
#include "controls/wrap_row.h"

#include <algorithm>
#include <vector>

namespace tarvel {

namespace {

// One non-zero side is enough: a child with height but no width still gets spacing around it.
bool takesPlace(const QQuickItem* child) {
    return child->isVisible() && (child->width() > 0 || child->height() > 0);
}

} // namespace

WrapRow::WrapRow(QQuickItem* parent) : QQuickItem(parent) {}

WrapRow::~WrapRow() {
    // The base's destructor hides the children, which would call relayout on what is no longer
    // a WrapRow.
    for (QQuickItem* child : childItems()) {
        disconnect(child, nullptr, this, nullptr);
    }
}

void WrapRow::setSpacing(qreal spacing) {
    if (spacing == m_spacing) {
        return;
    }
    m_spacing = spacing;
    // This only schedules the layout, so handlers of the signal below still see the old positions.
    relayout();
    emit layoutChanged();
}

void WrapRow::setRunSpacing(qreal spacing) {
    if (spacing == m_runSpacing) {
        return;
    }
    m_runSpacing = spacing;
    relayout();
    emit layoutChanged();
}

void WrapRow::setCentred(bool centred) {
    if (centred == m_centred) {
        return;
    }
    m_centred = centred;
    relayout();
    emit layoutChanged();
}

void WrapRow::watch(QQuickItem* child) {
    connect(child, &QQuickItem::widthChanged, this, &WrapRow::relayout);
    connect(child, &QQuickItem::heightChanged, this, &WrapRow::relayout);
    connect(child, &QQuickItem::visibleChanged, this, &WrapRow::relayout);
}

void WrapRow::itemChange(ItemChange change, const ItemChangeData& value) {
    if (change == ItemChildAddedChange) {
        watch(value.item);
        relayout();
    } else if (change == ItemChildRemovedChange) {
        // A removed child may live on under another parent, and its changes must no longer ask for
        // a layout here.
        disconnect(value.item, nullptr, this, nullptr);
        relayout();
    }
    QQuickItem::itemChange(change, value);
}

void WrapRow::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Height is left out because it has no part in wrapping, and the layout itself changes the
    // implicit height.
    if (newGeometry.width() != oldGeometry.width()) {
        relayout();
    }
}

void WrapRow::componentComplete() {
    QQuickItem::componentComplete();
    relayout();
}

void WrapRow::relayout() {
    // Moving the children below changes nothing they report, so a layout under way is not
    // asked for again.
    if (!m_laying) {
        // Several requests before a frame merge into one updatePolish.
        polish();
    }
}

void WrapRow::updatePolish() {
    m_laying = true;
    struct Placed {
        QQuickItem* item;
        qreal x;
    };
    // Without a width of its own (nothing sets one) everything goes on one run.
    const bool bounded = widthValid() || width() > 0;
    const qreal available = width();
    // Starts with one empty run so that back() is valid from the first child on.
    std::vector<std::vector<Placed>> runs(1);
    std::vector<qreal> runHeights(1, 0);
    qreal x = 0;
    for (QQuickItem* child : childItems()) {
        if (!takesPlace(child)) {
            continue;
        }
        // With width 100, spacing 10 and three children 40 wide, the second ends at 90 and stays;
        // the third would end at 140 and starts a new run. A child wider than the item never wraps
        // from an empty run, so it sits alone and overflows.
        if (!runs.back().empty() && bounded && x + m_spacing + child->width() > available) {
            runs.emplace_back();
            runHeights.push_back(0);
            x = 0;
        }
        if (!runs.back().empty()) {
            x += m_spacing;
        }
        runs.back().push_back({child, x});
        x += child->width();
        runHeights.back() = std::max(runHeights.back(), child->height());
    }
    qreal y = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // Only the first run can be empty, when no child takes a place.
        if (runs[i].empty()) {
            continue;
        }
        if (i > 0) {
            y += m_runSpacing;
        }
        // Centring needs the final run height, hence this second pass: a child 20 high in a run of
        // 30 moves down 5.
        for (const Placed& placed : runs[i]) {
            placed.item->setPosition(
                QPointF(placed.x, m_centred ? y + (runHeights[i] - placed.item->height()) / 2 : y));
        }
        y += runHeights[i];
    }
    // What it would take unwrapped.
    qreal natural = 0;
    bool first = true;
    for (QQuickItem* child : childItems()) {
        if (takesPlace(child)) {
            natural += (first ? 0 : m_spacing) + child->width();
            first = false;
        }
    }
    // The width is that of a single run, 140 in the example above, while the height is that of the
    // runs as wrapped.
    setImplicitSize(natural, y);
    m_laying = false;
}

} // namespace tarvel
