/*
 * Draws a rounded rectangle, blurs it into a cached image and shows that image through a child
 * canvas larger than the item. A changed property or size marks the image out of date and lays the
 * canvas out again; the canvas then asks for the image when it paints, or has it blurred on a
 * worker while hidden. Both routes work from a snapshot of the inputs, and a worker's image is
 * used only if its snapshot equals the one taken at paint time.
 */
#include "controls/soft_shadow.h"

#include "controls/painted_image_item.h"
#include "paint/blur_worker.h"
#include "paint/gaussian_blur.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QThreadPool>

#include <cmath>
#include <memory>

namespace tarvel {

// A child of the shadow in the item tree, so it goes away with its owner; the back pointer owns
// nothing.
class SoftShadow::Canvas final : public PaintedImageItem {
public:
    explicit Canvas(SoftShadow* owner) : PaintedImageItem(owner), m_owner(owner) {}

    void paint(QPainter* painter) override {
        const QImage& image = m_owner->image();
        if (!image.isNull()) {
            // The image is in device pixels and is fitted to the canvas's logical rectangle; the
            // painter's own scale brings it back to about its real size.
            painter->drawImage(QRectF(0, 0, width(), height()), image);
        }
    }

protected:
    void prepareWhileHidden(qreal /*pixelRatio*/) override { m_owner->prepareImage(); }

private:
    SoftShadow* m_owner;
};

SoftShadow::SoftShadow(QQuickItem* parent) : QQuickItem(parent), m_canvas(new Canvas(this)) {
    // All five setters end here. They compare first, so writing the same value again costs no new
    // blur.
    connect(this, &SoftShadow::shadowChanged, this, [this] {
        m_dirty = true;
        relayout();
    });
    // A transparent shadow shows nothing: its canvas is not painted until the shadow fades in.
    connect(this, &QQuickItem::opacityChanged, this, [this] { m_canvas->setVisible(opacity() > 0); });
    // Gives the canvas its place for the default values: blur 8 and no offset make an extent of
    // 16, so it starts at (-16, -16).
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

// Three sigmas is where the blur's kernel ends. The larger offset is added on all sides, which
// keeps the margin equal: blur 8 with offsets 0 and -4 gives ceil(15.36) + 4 = 20.
qreal SoftShadow::extent() const {
    return std::ceil(3 * blurRadiusToSigma(m_blur)) + std::ceil(std::max(std::abs(m_offsetX), std::abs(m_offsetY)));
}

void SoftShadow::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A move alone leaves the image valid.
    if (newGeometry.size() != oldGeometry.size()) {
        m_dirty = true;
        relayout();
    }
}

void SoftShadow::relayout() {
    const qreal e = extent();
    m_canvas->setPosition(QPointF(-e, -e));
    m_canvas->setSize(QSizeF(width() + 2 * e, height() + 2 * e));
    // Needed even when the canvas keeps its size, as after a change of colour, which triggers no
    // geometry change.
    m_canvas->update();
}

SoftShadow::Inputs SoftShadow::inputs() const {
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const qreal e = extent();
    // Rounded up so that a partial pixel at the edge is kept: width 101, extent 20 and ratio 1.5
    // give 211.5, so 212.
    const QSize size(static_cast<int>(std::ceil((width() + 2 * e) * ratio)),
                     static_cast<int>(std::ceil((height() + 2 * e) * ratio)));
    return {size, ratio, e, width(), height(), m_radius, m_offsetX, m_offsetY, m_color, blurRadiusToSigma(m_blur)};
}

// Static and fed by the snapshot alone, so it can run on a worker while the item changes. An empty
// shape gives a null image, which the canvas skips.
QImage SoftShadow::render(const Inputs& in) {
    if (in.size.isEmpty() || in.width <= 0 || in.height <= 0) {
        return {};
    }
    QImage image(in.size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the blur rewrites the pixels.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(in.ratio, in.ratio);
        QPainterPath path;
        // Capped at half the shorter side: a 100 x 40 shape with radius 30 gets 20.
        const qreal r = std::min(in.radius, std::min(in.width, in.height) / 2);
        path.addRoundedRect(QRectF(in.extent + in.offsetX, in.extent + in.offsetY, in.width, in.height), r, r);
        painter.fillPath(path, in.color);
    }
    // The sigma is in logical units, the image in device pixels.
    gaussianBlur(image, in.sigma * in.ratio);
    return image;
}

void SoftShadow::prepareImage() {
    // A shadow nobody sees yet (on a surface built behind the one shown, or faded out) is blurred
    // on a worker: the blur of a large one takes longer than a frame. The paint that shows it
    // takes the image.
    if (!m_dirty) {
        return;
    }
    const Inputs wanted = inputs();
    if (m_prepared && m_prepared->inputs == wanted) {
        return;
    }
    // A packaged task can only be moved, so a shared pointer makes the callable copyable. It
    // captures the inputs and not the item, so it may outlive the shadow.
    auto task = std::make_shared<std::packaged_task<QImage()>>([wanted] { return render(wanted); });
    m_prepared = Prepared{wanted, task->get_future().share()};
    blurWorker().start([task] { (*task)(); });
}

const QImage& SoftShadow::image() {
    if (!m_dirty) {
        return m_image;
    }
    m_dirty = false;
    const Inputs wanted = inputs();
    if (m_prepared && m_prepared->inputs == wanted) {
        // Waits only for what the worker has left of the same blur.
        m_image = m_prepared->drawn.get();
    } else {
        m_image = render(wanted);
    }
    m_prepared.reset();
    return m_image;
}

} // namespace tarvel
