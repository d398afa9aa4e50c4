#pragma once

#include <QByteArray>
#include <QImage>
#include "controls/painted_image_item.h"
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

/// Draws one of the mascot drawings ("assets/brand/logo-mark.svg") recoloured with the theme's
/// mascot colours (the QML view BrandMascot binds them). Its height follows the drawing's aspect.
class BrandMascotItem : public PaintedImageItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString asset READ asset WRITE setAsset NOTIFY assetChanged)
    Q_PROPERTY(QVariantMap colors READ colors WRITE setColors NOTIFY colorsChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY assetChanged)
    /// The drawing's height over its width; 0 without a drawing.
    Q_PROPERTY(qreal aspect READ aspect NOTIFY assetChanged)

public:
    explicit BrandMascotItem(QQuickItem* parent = nullptr);

    [[nodiscard]] QString asset() const { return m_asset; }
    void setAsset(const QString& asset);
    [[nodiscard]] QVariantMap colors() const { return m_colors; }
    void setColors(const QVariantMap& colors);
    /// Whether the asset was found and is a drawing.
    [[nodiscard]] bool ready() const { return !m_source.isEmpty(); }
    [[nodiscard]] qreal aspect() const {
        return m_intrinsic.isEmpty() ? 0.0 : m_intrinsic.height() / m_intrinsic.width();
    }

    void paint(QPainter* painter) override;

signals:
    void assetChanged();
    void colorsChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void reload();
    void updateImplicitHeight();

    QString m_asset;
    QVariantMap m_colors;
    QByteArray m_source;
    QSizeF m_intrinsic;
    QByteArray m_recoloured;
    bool m_recolourDirty = true;
};

} // namespace tarvel
