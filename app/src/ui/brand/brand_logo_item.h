#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

/// Draws the brand's wordmark, fitted to the item's height or width with its aspect kept: a
/// vector drawing recoloured with `tint` (its shape and transparency kept, every colour
/// replaced), or a raster image as it is.
///
/// A source is read and measured once a process, and each drawing keeps its last images by size
/// and tint: every page's title bar shows the same wordmark at the same size.
class BrandLogoImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    /// "svg" (any other text too) or "png".
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY sourceChanged)
    Q_PROPERTY(QColor tint READ tint WRITE setTint NOTIFY tintChanged)
    /// Fitted to the height (the width follows), else to the width.
    Q_PROPERTY(bool fitHeight READ fitHeight WRITE setFitHeight NOTIFY fitChanged)
    /// The drawing could be read.
    Q_PROPERTY(bool loaded READ loaded NOTIFY sourceChanged)

public:
    explicit BrandLogoImage(QQuickItem* parent = nullptr);

    [[nodiscard]] QUrl source() const { return m_source; }
    void setSource(const QUrl& source);
    [[nodiscard]] QString kind() const { return m_kind; }
    void setKind(const QString& kind);
    [[nodiscard]] QColor tint() const { return m_tint; }
    void setTint(const QColor& tint);
    [[nodiscard]] bool fitHeight() const { return m_fitHeight; }
    void setFitHeight(bool fitHeight);
    [[nodiscard]] bool loaded() const { return !m_data.isEmpty() && m_intrinsic.isValid(); }

    void paint(QPainter* painter) override;

signals:
    void sourceChanged();
    void tintChanged();
    void fitChanged();

protected:
    void componentComplete() override;

private:
    void load();
    void updateImplicitSize();
    [[nodiscard]] bool vector() const { return m_kind != QLatin1String("png"); }

    QUrl m_source;
    QString m_kind = QStringLiteral("svg");
    QColor m_tint;
    bool m_fitHeight = true;
    /// The source and kind the data was read for: the drawing's name in the images kept.
    QString m_key;
    QByteArray m_data;
    QSizeF m_intrinsic;
};

} // namespace tarvel
