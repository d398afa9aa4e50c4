#include "ui/brand/brand_logo_item.h"

#include <QFile>
#include <QPainter>
#include <QQuickWindow>
#include <QSvgRenderer>

#include <cmath>

namespace tarvel {

namespace {

QString localPathOf(const QUrl& url) {
    if (url.scheme() == QLatin1String("qrc")) {
        return QLatin1Char(':') + url.path();
    }
    return url.isLocalFile() ? url.toLocalFile() : url.toString();
}

} // namespace

BrandLogoImage::BrandLogoImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &QQuickItem::widthChanged, this, &BrandLogoImage::updateImplicitSize);
    connect(this, &QQuickItem::heightChanged, this, &BrandLogoImage::updateImplicitSize);
}

void BrandLogoImage::setSource(const QUrl& source) {
    if (source == m_source) {
        return;
    }
    m_source = source;
    load();
}

void BrandLogoImage::setKind(const QString& kind) {
    if (kind == m_kind) {
        return;
    }
    m_kind = kind;
    load();
}

void BrandLogoImage::setTint(const QColor& tint) {
    if (tint == m_tint) {
        return;
    }
    m_tint = tint;
    emit tintChanged();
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

void BrandLogoImage::load() {
    m_data.clear();
    m_intrinsic = {};
    QFile file(localPathOf(m_source));
    if (!m_source.isEmpty() && file.open(QIODevice::ReadOnly)) {
        m_data = file.readAll();
        if (vector()) {
            QSvgRenderer renderer(m_data);
            if (renderer.isValid()) {
                m_intrinsic = renderer.viewBoxF().size();
                if (m_intrinsic.isEmpty()) {
                    m_intrinsic = renderer.defaultSize();
                }
            }
        } else {
            const QImage image = QImage::fromData(m_data);
            if (!image.isNull()) {
                m_intrinsic = image.size();
            }
        }
    }
    emit sourceChanged();
    updateImplicitSize();
    update();
}

void BrandLogoImage::updateImplicitSize() {
    if (!m_intrinsic.isValid() || m_intrinsic.isEmpty()) {
        return;
    }
    const double aspect = m_intrinsic.width() / m_intrinsic.height();
    if (m_fitHeight) {
        setImplicitWidth(height() * aspect);
    } else {
        setImplicitHeight(width() / aspect);
    }
}

QImage BrandLogoImage::render(const QByteArray& data, bool vector, const QColor& tint, QSize size) {
    if (size.isEmpty()) {
        return {};
    }
    if (!vector) {
        QImage image = QImage::fromData(data);
        return image.isNull() ? image : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QSvgRenderer renderer(data);
    if (!renderer.isValid()) {
        return {};
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    // Source-in: each drawn pixel takes the tint and keeps its coverage.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), tint);
    return image;
}

void BrandLogoImage::paint(QPainter* painter) {
    if (!loaded() || width() <= 0 || height() <= 0) {
        return;
    }
    const double aspect = m_intrinsic.width() / m_intrinsic.height();
    QSizeF fitted = m_fitHeight ? QSizeF(height() * aspect, height()) : QSizeF(width(), width() / aspect);
    if (fitted.width() > width() && m_fitHeight) {
        fitted = QSizeF(width(), width() / aspect);
    }
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    const double ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels(static_cast<int>(std::ceil(fitted.width() * ratio)),
                       static_cast<int>(std::ceil(fitted.height() * ratio)));
    const QImage image = render(m_data, vector(), m_tint, pixels);
    if (!image.isNull()) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(target, image);
    }
}

} // namespace tarvel
