#pragma once

#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

/// An item drawn with QPainter, like QQuickPaintedItem, that holds its pixels once: each paint goes
/// into a fresh image that becomes the scene graph's texture, and the item keeps no copy of its own.
/// (QQuickPaintedItem under the software renderer keeps two: the texture's pixmap and the one it
/// paints into.) An item not shown (hidden, or at opacity 0) is not painted until it shows.
class PaintedImageItem : public QQuickItem {
    Q_OBJECT
    QML_ANONYMOUS

public:
    explicit PaintedImageItem(QQuickItem* parent = nullptr);
    ~PaintedImageItem() override;

    /// Draws the item in logical units (the painter is scaled to the device pixel ratio).
    virtual void paint(QPainter* painter) = 0;

    /// Marks the contents for a new paint before the next frame.
    void update();

    /// How many times the contents have been painted (for tests).
    [[nodiscard]] int paints() const { return m_paints; }

protected:
    /// The item's pixels for this size in device pixels: by default the item painted on a clear
    /// image. An item whose pixels come whole (a blurred shadow) gives them here without a copy.
    virtual QImage render(QSize pixelSize, qreal pixelRatio);
    /// Called, in place of a paint, while the item is not shown and its contents are out of date:
    /// an item whose paint is slow can get that work ready on a worker for the frame that shows it.
    virtual void prepareWhileHidden(qreal /*pixelRatio*/) {}

    /// The item's size in device pixels at a ratio.
    [[nodiscard]] QSize pixelSizeFor(qreal pixelRatio) const;

    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    [[nodiscard]] bool shown() const;

    bool m_dirty = true;
    int m_paints = 0;
};

} // namespace tarvel
