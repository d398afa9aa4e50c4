#include "controls/soft_shadow.h"

#include "controls/painted_image_item.h"
#include "paint/gaussian_blur.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

#include <cmath>

namespace tarvel {

class SoftShadow::Canvas final : public PaintedImageItem {
public:
    explicit Canvas(SoftShadow* owner) : PaintedImageItem(owner), m_owner(owner) {}

    void paint(QPainter* painter) override {
        const QImage& image = m_owner->image();
        if (!image.isNull()) {
            painter->drawImage(QRectF(0, 0, width(), height()), image);
        }
    }

private:
    SoftShadow* m_owner;
};

SoftShadow::SoftShadow(QQuickItem* parent) : QQuickItem(parent), m_canvas(new Canvas(this)) {
    connect(this, &SoftShadow::shadowChanged, this, [this] {
        m_dirty = true;
        relayout();
    });
    // A transparent shadow shows nothing: its canvas is not painted until the shadow fades in.
    connect(this, &QQuickItem::opacityChanged, this, [this] { m_canvas->setVisible(opacity() > 0); });
    relayout();
}

SoftShadow::~SoftShadow() = default;

void SoftShadow::setColor(const QColor& color) {
    if (m_color != color) {
        m_color = color;
        emit shadowChanged();
    }
}

void SoftShadow::setRadius(qreal radius) {
    if (m_radius != radius) {
        m_radius = radius;
        emit shadowChanged();
    }
}

void SoftShadow::setBlur(qreal blur) {
    if (m_blur != blur) {
        m_blur = blur;
        emit shadowChanged();
    }
}

void SoftShadow::setOffsetX(qreal offset) {
    if (m_offsetX != offset) {
        m_offsetX = offset;
        emit shadowChanged();
    }
}

void SoftShadow::setOffsetY(qreal offset) {
    if (m_offsetY != offset) {
        m_offsetY = offset;
        emit shadowChanged();
    }
}

qreal SoftShadow::extent() const {
    return std::ceil(3 * blurRadiusToSigma(m_blur)) + std::ceil(std::max(std::abs(m_offsetX), std::abs(m_offsetY)));
}

void SoftShadow::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        m_dirty = true;
        relayout();
    }
}

void SoftShadow::relayout() {
    const qreal e = extent();
    m_canvas->setPosition(QPointF(-e, -e));
    m_canvas->setSize(QSizeF(width() + 2 * e, height() + 2 * e));
    m_canvas->update();
}

const QImage& SoftShadow::image() {
    if (!m_dirty) {
        return m_image;
    }
    m_dirty = false;
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const qreal e = extent();
    const QSize size(static_cast<int>(std::ceil((width() + 2 * e) * ratio)),
                     static_cast<int>(std::ceil((height() + 2 * e) * ratio)));
    if (size.isEmpty() || width() <= 0 || height() <= 0) {
        m_image = QImage();
        return m_image;
    }
    m_image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    m_image.fill(Qt::transparent);
    {
        QPainter painter(&m_image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(ratio, ratio);
        QPainterPath path;
        const qreal r = std::min(m_radius, std::min(width(), height()) / 2);
        path.addRoundedRect(QRectF(e + m_offsetX, e + m_offsetY, width(), height()), r, r);
        painter.fillPath(path, m_color);
    }
    gaussianBlur(m_image, blurRadiusToSigma(m_blur) * ratio);
    return m_image;
}

} // namespace tarvel
