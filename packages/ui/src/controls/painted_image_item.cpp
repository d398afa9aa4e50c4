#include "controls/painted_image_item.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>

#include <cmath>

namespace tarvel {

PaintedImageItem::PaintedImageItem(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents);
}

PaintedImageItem::~PaintedImageItem() = default;

void PaintedImageItem::update() {
    m_dirty = true;
    QQuickItem::update();
}

bool PaintedImageItem::shown() const {
    return isVisible() && opacity() > 0;
}

QImage PaintedImageItem::render(QSize pixelSize, qreal pixelRatio) {
    QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The painter scales to the image's ratio, and paint code that sizes its own layers by the
    // device's ratio sees the real one.
    image.setDevicePixelRatio(pixelRatio);
    QPainter painter(&image);
    if (antialiasing()) {
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    }
    paint(&painter);
    painter.end();
    return image;
}

QSize PaintedImageItem::pixelSizeFor(qreal pixelRatio) const {
    return {static_cast<int>(std::ceil(std::ceil(width()) * pixelRatio)),
            static_cast<int>(std::ceil(std::ceil(height()) * pixelRatio))};
}

QSGNode* PaintedImageItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData* /*data*/) {
    auto* node = static_cast<QSGImageNode*>(old);
    const QSizeF logical(std::ceil(width()), std::ceil(height()));
    if (logical.isEmpty() || !window()) {
        delete node;
        m_dirty = true;
        return nullptr;
    }
    const qreal ratio = window()->effectiveDevicePixelRatio();
    if (!m_dirty || !shown()) {
        // Painted later, once shown; until then the last pixels (or none) stay.
        if (m_dirty) {
            prepareWhileHidden(ratio);
        }
        if (node) {
            node->setRect(QRectF(QPointF(0, 0), logical));
        }
        return node;
    }
    QImage image = render(pixelSizeFor(ratio), ratio);
    m_dirty = false;
    ++m_paints;
    if (image.isNull()) {
        delete node;
        return nullptr;
    }
    // The texture shares the image's pixels; the image goes out of scope here, so one copy stays.
    QSGTexture* texture = window()->createTextureFromImage(image);
    image = QImage();
    // A new node for new pixels: deleting the old one releases its texture.
    delete node;
    node = window()->createImageNode();
    node->setOwnsTexture(true);
    node->setTexture(texture);
    node->setFiltering(QSGTexture::Linear);
    node->setRect(QRectF(QPointF(0, 0), logical));
    return node;
}

void PaintedImageItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        update();
    }
}

void PaintedImageItem::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    switch (change) {
    case ItemDevicePixelRatioHasChanged:
    case ItemSceneChange:
        update();
        break;
    case ItemVisibleHasChanged:
    case ItemOpacityHasChanged:
        // Contents held back while not shown are painted for the frame that shows them.
        if (m_dirty && shown()) {
            QQuickItem::update();
        }
        break;
    default:
        break;
    }
}

} // namespace tarvel
