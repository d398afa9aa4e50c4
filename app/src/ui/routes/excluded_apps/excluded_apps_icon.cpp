/*
 * Fetches an application's icon bytes asynchronously and paints them scaled to the item. A change
 * of model, icon reader or identifier goes through request(), which drops the old picture and
 * starts ask(); its answer is stored and passed to decode(). The encoded bytes are kept, so a
 * change of width, scene or pixel ratio can decode again without asking the reader. The generation
 * number ties an answer to the request that caused it.
 */
#include "ui/routes/excluded_apps/excluded_apps_icon.h"

#include "base/detached.h"
#include "ui/routes/excluded_apps/excluded_apps_view_model.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QQuickWindow>

#include <cmath>

namespace tarvel {

ExcludedAppIconItem::ExcludedAppIconItem(QQuickItem* parent) : QQuickPaintedItem(parent) {}

ExcludedAppIconItem::~ExcludedAppIconItem() = default;

// Rounds to the nearest device pixel: 25 at a ratio of 1.25 is 31.25 and gives 31.
int ExcludedAppIconItem::decodeWidth(double side, double ratio) {
    return static_cast<int>(std::lround(side * ratio));
}

void ExcludedAppIconItem::setViewModel(ExcludedAppsViewModel* model) {
    if (model == m_viewModel) {
        return;
    }
    if (m_viewModel) {
        disconnect(m_viewModel, nullptr, this, nullptr);
    }
    m_viewModel = model;
    if (m_viewModel) {
        connect(m_viewModel, &ExcludedAppsViewModel::iconReaderChanged, this, &ExcludedAppIconItem::request);
    }
    emit viewModelChanged();
    request();
}

void ExcludedAppIconItem::setIdentifier(const QString& identifier) {
    if (identifier == m_identifier) {
        return;
    }
    m_identifier = identifier;
    emit identifierChanged();
    request();
}

QString ExcludedAppIconItem::iconState() const {
    switch (m_phase) {
    case Phase::pending:
        return QStringLiteral("pending");
    case Phase::generic:
        return QStringLiteral("generic");
    case Phase::image:
        break;
    }
    return QStringLiteral("image");
}

// Signals even when the phase stays the same, since decodedWidth shares the signal and changes
// with a new decode; m_image must therefore be set before the call.
void ExcludedAppIconItem::setPhase(Phase phase) {
    m_phase = phase;
    emit iconStateChanged();
    update();
}

void ExcludedAppIconItem::request() {
    // Raising the number first makes an answer still on its way stale, even when the checks below
    // end this request early.
    const quint64 generation = ++m_generation;
    m_bytes.reset();
    m_image = QImage();
    if (!m_viewModel || m_identifier.isEmpty()) {
        setPhase(Phase::pending);
        return;
    }
    if (!m_viewModel->iconReader()) {
        setPhase(Phase::generic);
        return;
    }
    setPhase(Phase::pending);
    startDetached(ask(QPointer<ExcludedAppIconItem>(this), m_identifier, generation), QStringLiteral("application icon"));
}

QCoro::Task<void> ExcludedAppIconItem::ask(QPointer<ExcludedAppIconItem> self, QString identifier, quint64 generation) {
    // This runs before the first suspension, still inside request(), so the item and the model
    // checked there exist. The shared pointer then keeps the reader alive during the wait.
    std::shared_ptr<AppIconReader> reader = self->m_viewModel->iconReader();
    auto reading = reader->iconPng(std::move(identifier));
    std::optional<QByteArray> bytes = co_await reading;
    // A row reused for another application, or a new reader, asked again meanwhile.
    if (!self || self->m_generation != generation) {
        co_return;
    }
    self->m_bytes = std::move(bytes);
    self->decode();
}

void ExcludedAppIconItem::decode() {
    if (!m_bytes) {
        if (m_viewModel && m_viewModel->iconReader()) {
            m_image = QImage();
            setPhase(Phase::generic);
        }
        return;
    }
    const double ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const int targetWidth = decodeWidth(width(), ratio);
    // The picture already has the wanted width, so a scene or ratio event costs no second decode.
    if (!m_image.isNull() && m_image.width() == targetWidth) {
        return;
    }
    QBuffer buffer(&*m_bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize natural = reader.size();
    QImage image;
    // A target width of zero decodes nothing and ends as generic; the bytes stay, so the next
    // width change tries again.
    if (natural.isValid() && natural.width() > 0 && targetWidth > 0) {
        // Keeps the proportions: 96 by 48 at a target width of 60 gives a height of 30. The lower
        // bound keeps a very flat image from rounding to 0.
        const int targetHeight = std::max(1, static_cast<int>(std::lround(double(natural.height()) * targetWidth / natural.width())));
        reader.setScaledSize(QSize(targetWidth, targetHeight));
        image = reader.read();
    }
    if (image.isNull()) {
        m_image = QImage();
        setPhase(Phase::generic);
        return;
    }
    m_image = std::move(image);
    setPhase(Phase::image);
}

void ExcludedAppIconItem::paint(QPainter* painter) {
    if (m_phase != Phase::image || m_image.isNull()) {
        return;
    }
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(0, 0, width(), height()), m_image);
}

void ExcludedAppIconItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width() && m_bytes) {
        decode();
    }
}

void ExcludedAppIconItem::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickPaintedItem::itemChange(change, value);
    // Entering a window can change the ratio, which decode() takes as 1 without a window.
    if ((change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) && m_bytes) {
        decode();
    }
}

} // namespace tarvel
