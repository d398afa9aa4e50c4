/*
 * Draws a logo from a vector or raster source, fitted to the item's width or height. `load` reads
 * the source through a small cache of bytes and natural sizes, and from that size
 * `updateImplicitSize` derives the side that is not given. `paint` works out the target rectangle
 * and its size in device pixels, then asks the shared image cache for a picture of that size.
 * Vector drawings take the tint, raster images keep their own colours. The image cache is locked
 * because painting may leave the main thread.
 */
#include "ui/brand/brand_logo_item.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QQuickWindow>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarvel {

namespace {

// `QFile` opens resources by a colon path, so "qrc:/brand/logo.svg" becomes ":/brand/logo.svg".
QString localPathOf(const QUrl& url) {
    if (url.scheme() == QLatin1String("qrc")) {
        return QLatin1Char(':') + url.path();
    }
    return url.isLocalFile() ? url.toLocalFile() : url.toString();
}

/// A source as read: its bytes and its size in its own units, none when it cannot be drawn.
struct Drawing {
    QByteArray data;
    QSizeF intrinsic;
};

// A file that cannot be opened leaves both fields empty. One that opens but cannot be parsed keeps
// its bytes and an invalid size.
Drawing readDrawing(const QString& path, bool vector) {
    Drawing drawing;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return drawing;
    }
    drawing.data = file.readAll();
    if (vector) {
        QSvgRenderer renderer(drawing.data);
        if (renderer.isValid()) {
            drawing.intrinsic = renderer.viewBoxF().size();
            // Without a usable view box, the renderer's default size supplies the proportions.
            if (drawing.intrinsic.isEmpty()) {
                drawing.intrinsic = renderer.defaultSize();
            }
        }
    } else {
        const QImage image = QImage::fromData(drawing.data);
        if (!image.isNull()) {
            drawing.intrinsic = image.size();
        }
    }
    return drawing;
}

// Storing a ninth source empties the whole map first. Items already loaded are not affected, as
// they hold their own copies.
constexpr qsizetype kDrawingsKept = 8;

/// The sources read so far, by kind and source; a source that could not be opened is tried again.
/// Items load on the loop's thread only.
Drawing drawingFor(const QString& key, const QString& path, bool vector) {
    static QHash<QString, Drawing> read;
    if (const auto it = read.constFind(key); it != read.cend()) {
        return *it;
    }
    Drawing drawing = readDrawing(path, vector);
    // Bytes that cannot be drawn are kept as well, so a broken file is not read again by each
    // item.
    if (!drawing.data.isEmpty()) {
        if (read.size() >= kDrawingsKept) {
            read.clear();
        }
        read.insert(key, drawing);
    }
    return drawing;
}

/// The vector drawing's coverage at `size` before its tint; a raster image scaled.
QImage coverage(const QByteArray& data, bool vector, QSize size) {
    if (!vector) {
        QImage image = QImage::fromData(data);
        return image.isNull() ? image : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QSvgRenderer renderer(data);
    if (!renderer.isValid()) {
        return {};
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new `QImage` has uninitialised pixels; without the fill, leftovers would show around the
    // drawing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

// The image is taken by value: painting on it detaches it from the cached coverage, which stays
// untinted for the next colour.
QImage tinted(QImage image, const QColor& tint) {
    if (image.isNull()) {
        return image;
    }
    // Source-in: each drawn pixel takes the tint and keeps its coverage.
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), tint);
    return image;
}

/// The images drawn lately, by drawing and pixel size: its coverage, and its last tinted image.
/// Painting may run on a render thread.
class Images {
public:
    QImage image(const QString& key, const QByteArray& data, bool vector, const QColor& tint, QSize size) {
        // The lock is held while rendering too, so two threads cannot add the same entry twice or
        // move entries under each other.
        const QMutexLocker lock(&m_mutex);
        auto it = std::find_if(m_kept.begin(), m_kept.end(),
                               [&](const Kept& kept) { return kept.key == key && kept.size == size; });
        if (it == m_kept.end()) {
            if (m_kept.size() >= kKept) {
                m_kept.erase(m_kept.begin());
            }
            m_kept.push_back({key, size, coverage(data, vector, size), {}, {}});
            // The iterator is taken anew, since the erase and the insertion may have invalidated
            // it.
            it = std::prev(m_kept.end());
        } else {
            // The last one used goes last: the first is the one given up.
            std::rotate(it, std::next(it), m_kept.end());
            it = std::prev(m_kept.end());
        }
        if (!vector) {
            return it->coverage;
        }
        // An entry remembers one tint only. A new colour recolours the stored coverage without
        // rendering the drawing again.
        if (it->tinted.isNull() || it->tint != tint) {
            it->tint = tint;
            it->tinted = tinted(it->coverage, tint);
        }
        return it->tinted;
    }

private:
    struct Kept {
        QString key;
        QSize size;
        QImage coverage;
        QColor tint;
        QImage tinted;
    };
    static constexpr std::size_t kKept = 8;
    QMutex m_mutex;
    std::vector<Kept> m_kept;
};

Images& images() {
    static Images kept;
    return kept;
}

} // namespace

BrandLogoImage::BrandLogoImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    // The implicit side is computed from the actual other side, so it must follow each change of
    // the item's size.
    connect(this, &QQuickItem::widthChanged, this, &BrandLogoImage::updateImplicitSize);
    connect(this, &QQuickItem::heightChanged, this, &BrandLogoImage::updateImplicitSize);
}

void BrandLogoImage::setSource(const QUrl& source) {
    if (source == m_source) {
        return;
    }
    m_source = source;
    // Before completion the value is only stored; `componentComplete` does the loading.
    if (isComponentComplete()) {
        load();
    }
}

void BrandLogoImage::setKind(const QString& kind) {
    if (kind == m_kind) {
        return;
    }
    m_kind = kind;
    if (isComponentComplete()) {
        load();
    }
}

void BrandLogoImage::setTint(const QColor& tint) {
    if (tint == m_tint) {
        return;
    }
    m_tint = tint;
    emit tintChanged();
    // A tint changes neither the source nor its proportions, so a repaint is enough.
    update();
}

void BrandLogoImage::setFitHeight(bool fitHeight) {
    if (fitHeight == m_fitHeight) {
        return;
    }
    m_fitHeight = fitHeight;
    emit fitChanged();
    updateImplicitSize();
}

// Source and kind are both set as an item is made: it is read once, with both.
void BrandLogoImage::componentComplete() {
    QQuickPaintedItem::componentComplete();
    load();
}

void BrandLogoImage::load() {
    m_key.clear();
    m_data.clear();
    m_intrinsic = {};
    if (!m_source.isEmpty()) {
        // The kind is part of the key, so one address read as both vector and raster gets separate
        // cache entries.
        m_key = (vector() ? QStringLiteral("svg ") : QStringLiteral("png ")) + m_source.toString();
        const Drawing drawing = drawingFor(m_key, localPathOf(m_source), vector());
        m_data = drawing.data;
        m_intrinsic = drawing.intrinsic;
    }
    // Emitted after the fields are filled, so handlers see the new drawing. A change of kind comes
    // through here as well.
    emit sourceChanged();
    updateImplicitSize();
    update();
}

void BrandLogoImage::updateImplicitSize() {
    // Without a usable size the earlier implicit size stays, and the division below never meets a
    // zero height.
    if (!m_intrinsic.isValid() || m_intrinsic.isEmpty()) {
        return;
    }
    const double aspect = m_intrinsic.width() / m_intrinsic.height();
    // For a 200 by 50 drawing the aspect is 4: a height of 30 gives an implicit width of 120, a
    // width of 100 an implicit height of 25.
    if (m_fitHeight) {
        setImplicitWidth(height() * aspect);
    } else {
        setImplicitHeight(width() / aspect);
    }
}

void BrandLogoImage::paint(QPainter* painter) {
    if (!loaded() || width() <= 0 || height() <= 0) {
        return;
    }
    const double aspect = m_intrinsic.width() / m_intrinsic.height();
    QSizeF fitted = m_fitHeight ? QSizeF(height() * aspect, height()) : QSizeF(width(), width() / aspect);
    // An item narrower than the fitted drawing limits it: with aspect 4 in an 80 by 30 item, 120
    // by 30 shrinks to 80 by 20, centred 5 below the top.
    if (fitted.width() > width() && m_fitHeight) {
        fitted = QSizeF(width(), width() / aspect);
    }
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    const double ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Rendering in device pixels keeps the logo sharp on scaled screens. Rounding up, as from 37.5
    // to 38, avoids a picture smaller than its target.
    const QSize pixels(static_cast<int>(std::ceil(fitted.width() * ratio)),
                       static_cast<int>(std::ceil(fitted.height() * ratio)));
    if (pixels.isEmpty()) {
        return;
    }
    const QImage image = images().image(m_key, m_data, vector(), m_tint, pixels);
    if (!image.isNull()) {
        // The rounded-up image may be slightly larger than the target, so it is scaled smoothly
        // into place.
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(target, image);
    }
}

} // namespace tarvel
