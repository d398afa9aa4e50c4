#pragma once

#include "ui/routes/excluded_apps/excluded_apps_view_model.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <optional>

namespace tarvel {

/// One application's icon from the host's icon reader, drawn at the item's size and decoded at
/// that width times the display's pixel ratio. Until the answer comes the item stays empty;
/// without a reader, without bytes or with bytes that do not decode the view shows the generic
/// icon instead (`generic`).
class ExcludedAppIconItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(tarvel::ExcludedAppsViewModel* viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)
    Q_PROPERTY(QString identifier READ identifier WRITE setIdentifier NOTIFY identifierChanged)
    /// "pending", "generic" or "image".
    Q_PROPERTY(QString iconState READ iconState NOTIFY iconStateChanged)
    /// The width the image was decoded at, in device pixels; 0 without an image.
    Q_PROPERTY(int decodedWidth READ decodedWidth NOTIFY iconStateChanged)

public:
    explicit ExcludedAppIconItem(QQuickItem* parent = nullptr);
    ~ExcludedAppIconItem() override;

    [[nodiscard]] ExcludedAppsViewModel* viewModel() const { return m_viewModel; }
    void setViewModel(ExcludedAppsViewModel* model);
    [[nodiscard]] QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& identifier);
    [[nodiscard]] QString iconState() const;
    [[nodiscard]] int decodedWidth() const { return m_image.isNull() ? 0 : m_image.width(); }

    void paint(QPainter* painter) override;

    /// The width to decode a square of `side` logical pixels at on a display of `ratio`.
    [[nodiscard]] static int decodeWidth(double side, double ratio);

signals:
    void viewModelChanged();
    void identifierChanged();
    void iconStateChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    enum class Phase { pending, generic, image };

    static QCoro::Task<void> ask(QPointer<ExcludedAppIconItem> self, QString identifier, quint64 generation);
    void request();
    void decode();
    void setPhase(Phase phase);

    QPointer<ExcludedAppsViewModel> m_viewModel;
    QString m_identifier;
    Phase m_phase = Phase::pending;
    std::optional<QByteArray> m_bytes;
    QImage m_image;
    quint64 m_generation = 0;
};

} // namespace tarvel
