/*
 * Loads an SVG, swaps its colours for those in a map and paints it scaled to the item. The source
 * bytes are kept apart from the recoloured copy, and a dirty flag set by a new asset or new
 * colours makes the next paint rebuild that copy. The implicit height follows the item's width so
 * the picture keeps its proportions.
 */
#include "controls/brand_mascot_item.h"

#include "controls/mascot_color_mapper.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace tarvel {

namespace {

Color colorOf(const QVariantMap& colors, const char* key) {
    return Color::fromQColor(colors.value(QLatin1String(key)).value<QColor>());
}

QString resourcePath(const QString& asset) {
    // Absolute and resource paths stay as they are; "a/b.svg" becomes ":/a/b.svg".
    if (asset.startsWith(QLatin1Char(':')) || asset.startsWith(QLatin1Char('/'))) {
        return asset;
    }
    return QStringLiteral(":/") + asset;
}

} // namespace

BrandMascotItem::BrandMascotItem(QQuickItem* parent) : PaintedImageItem(parent) {
    setAntialiasing(true);
}

void BrandMascotItem::setAsset(const QString& asset) {
    if (m_asset == asset) {
        return;
    }
    m_asset = asset;
    reload();
    emit assetChanged();
}

void BrandMascotItem::setColors(const QVariantMap& colors) {
    if (m_colors == colors) {
        return;
    }
    m_colors = colors;
    m_recolourDirty = true;
    update();
    emit colorsChanged();
}

void BrandMascotItem::reload() {
    // Emptied first, so a missing or invalid file leaves an item of implicit size 0 that paints
    // nothing.
    m_source.clear();
    m_intrinsic = {};
    QFile file(resourcePath(m_asset));
    if (!m_asset.isEmpty() && file.open(QIODevice::ReadOnly)) {
        QByteArray data = file.readAll();
        QSvgRenderer probe(data);
        if (probe.isValid()) {
            m_source = std::move(data);
            m_intrinsic = probe.viewBoxF().size();
            if (m_intrinsic.isEmpty()) {
                m_intrinsic = probe.defaultSize();
            }
        }
    }
    m_recolourDirty = true;
    updateImplicitHeight();
    update();
}

void BrandMascotItem::updateImplicitHeight() {
    if (m_intrinsic.isEmpty()) {
        setImplicitSize(0, 0);
        return;
    }
    setImplicitWidth(m_intrinsic.width());
    // Read after setImplicitWidth, which can itself change width() when no explicit width is set.
    // A 200 x 100 picture at width 50 gets height 25.
    const double w = width() > 0 ? width() : m_intrinsic.width();
    setImplicitHeight(w * m_intrinsic.height() / m_intrinsic.width());
}

void BrandMascotItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    PaintedImageItem::geometryChange(newGeometry, oldGeometry);
    // Height changes are ignored, since updateImplicitHeight can cause them itself.
    if (newGeometry.width() != oldGeometry.width()) {
        updateImplicitHeight();
    }
}

void BrandMascotItem::paint(QPainter* painter) {
    if (m_source.isEmpty()) {
        return;
    }
    if (m_recolourDirty) {
        const MascotColors colors{colorOf(m_colors, "mark"), colorOf(m_colors, "coat"), colorOf(m_colors, "spot"),
                                  colorOf(m_colors, "nose")};
        // Without a colour map the picture is drawn in its own colours.
        m_recoloured = m_colors.isEmpty() ? m_source : BrandMascotColorMapper(colors).substitute(m_source);
        m_recolourDirty = false;
    }
    QSvgRenderer renderer(m_recoloured);
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    renderer.render(painter, QRectF(0, 0, width(), height()));
}

} // namespace tarvel
