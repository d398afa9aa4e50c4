/*
 * Draws a filled circle that spreads from a point and stays inside the largest circle that fits
 * the item. The setters store a value, ask for a repaint and signal only on a real change. A
 * caller can read fullRadius() as the end value for a growing radius, so it is signalled again
 * when the centre or the size moves.
 */
#include "controls/circle_ripple.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tarvel {

CircleRipple::CircleRipple(QQuickItem* parent) : PaintedImageItem(parent) {
    setAntialiasing(true);
}

void CircleRipple::setColor(const QColor& color) {
    if (color == m_color) {
        return;
    }
    m_color = color;
    update();
    emit rippleChanged();
}

void CircleRipple::setCenter(const QPointF& center) {
    if (center == m_center) {
        return;
    }
    m_center = center;
    update();
    emit rippleChanged();
    emit fullRadiusChanged();
}

void CircleRipple::setRadius(qreal radius) {
    if (radius == m_radius) {
        return;
    }
    m_radius = radius;
    update();
    emit rippleChanged();
}

// Distance from the item's middle to the centre, plus the clip circle's radius: in a 40 x 40 item
// with centre (10, 20) this is 10 + 20 = 30.
qreal CircleRipple::fullRadius() const {
    const QPointF middle(width() / 2, height() / 2);
    const QPointF d = m_center - middle;
    return std::hypot(d.x(), d.y()) + std::min(width(), height()) / 2;
}

void CircleRipple::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    PaintedImageItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        emit fullRadiusChanged();
    }
}

void CircleRipple::paint(QPainter* painter) {
    const double side = std::min(width(), height());
    if (m_radius <= 0 || side <= 0 || m_color.alpha() == 0) {
        return;
    }
    QPainterPath disc;
    disc.addEllipse(QPointF(width() / 2, height() / 2), side / 2, side / 2);
    QPainterPath spread;
    spread.addEllipse(m_center, m_radius, m_radius);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_color);
    painter->drawPath(disc.intersected(spread));
}

} // namespace tarvel
