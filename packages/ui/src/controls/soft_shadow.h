#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <future>
#include <optional>

namespace tarvel {

/// A blurred, offset rounded-rectangle shadow under the item's own shape, drawn by us (the
/// software renderer has no shader effects) and cached until its inputs change. It paints beyond
/// its bounds by `extent` on every side, inside a child painted item (not painted while the shadow
/// is fully transparent).
class SoftShadow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shadowChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY shadowChanged)
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY shadowChanged)
    Q_PROPERTY(qreal offsetX READ offsetX WRITE setOffsetX NOTIFY shadowChanged)
    Q_PROPERTY(qreal offsetY READ offsetY WRITE setOffsetY NOTIFY shadowChanged)

public:
    explicit SoftShadow(QQuickItem* parent = nullptr);
    ~SoftShadow() override;

    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor& color);
    [[nodiscard]] qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    /// The blur radius (sigma = 0.577 x radius + 0.5).
    [[nodiscard]] qreal blur() const { return m_blur; }
    void setBlur(qreal blur);
    [[nodiscard]] qreal offsetX() const { return m_offsetX; }
    void setOffsetX(qreal offset);
    [[nodiscard]] qreal offsetY() const { return m_offsetY; }
    void setOffsetY(qreal offset);

    /// The shadow image (device pixels), rendered once per change of input.
    [[nodiscard]] const QImage& image();
    [[nodiscard]] qreal extent() const;

signals:
    void shadowChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    // What the image depends on.
    struct Inputs {
        QSize size;
        qreal ratio;
        qreal extent;
        qreal width;
        qreal height;
        qreal radius;
        qreal offsetX;
        qreal offsetY;
        QColor color;
        qreal sigma;
        bool operator==(const Inputs&) const = default;
    };
    // An image being drawn on a worker thread for a shadow that is not shown yet.
    struct Prepared {
        Inputs inputs;
        std::shared_future<QImage> drawn;
    };
    [[nodiscard]] Inputs inputs() const;
    [[nodiscard]] static QImage render(const Inputs& inputs);
    /// Starts the image's blur on a worker, for a shadow not shown yet whose image is out of date.
    void prepareImage();
    void relayout();

    class Canvas;
    Canvas* m_canvas = nullptr;
    QColor m_color = QColor(0, 0, 0, 71);
    qreal m_radius = 0;
    qreal m_blur = 8;
    qreal m_offsetX = 0;
    qreal m_offsetY = 0;
    QImage m_image;
    bool m_dirty = true;
    std::optional<Prepared> m_prepared;
};

} // namespace tarvel
