#pragma once

#include "controls/painted_image_item.h"

#include <QColor>
#include <QPointF>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

/// A press response in a round control: a filled circle of `color` around `center` with `radius`,
/// clipped to the circle inscribed in the item (antialiased, which an item's clip is not).
class CircleRipple : public PaintedImageItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY rippleChanged)
    Q_PROPERTY(QPointF center READ center WRITE setCenter NOTIFY rippleChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY rippleChanged)
    /// The radius that covers the whole clip circle from `center`.
    Q_PROPERTY(qreal fullRadius READ fullRadius NOTIFY fullRadiusChanged)

public:
    explicit CircleRipple(QQuickItem* parent = nullptr);

    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor& color);
    [[nodiscard]] QPointF center() const { return m_center; }
    void setCenter(const QPointF& center);
    [[nodiscard]] qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    [[nodiscard]] qreal fullRadius() const;

    void paint(QPainter* painter) override;

signals:
    void rippleChanged();
    void fullRadiusChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    QColor m_color;
    QPointF m_center;
    qreal m_radius = 0;
};

} // namespace tarvel
