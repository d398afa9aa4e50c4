#include "platform/hero_paw_cursors.h"

#include "assets/asset_bundle.h"

#include <QGuiApplication>
#include <QPainter>
#include <QQuickWindow>
#include <QScreen>
#include <QSvgRenderer>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace tarvel {

namespace {

constexpr double kTurnDegrees = -20.0;
constexpr int kCursorHeight = 48;

/// Both cursors of one pair, released together.
class PawCursorPair final : public HeroPawCursors {
public:
    PawCursorPair(std::shared_ptr<CustomCursorService> service, CustomCursor open, CustomCursor closed)
        : m_service(std::move(service)), m_open(std::move(open)), m_closed(std::move(closed)) {}

    void dispose() override {
        if (std::exchange(m_disposed, true)) {
            return;
        }
        m_service->release(m_open);
        m_service->release(m_closed);
    }
    [[nodiscard]] QCursor open() const override { return m_open.cursor; }
    [[nodiscard]] QCursor closed() const override { return m_closed.cursor; }

private:
    std::shared_ptr<CustomCursorService> m_service;
    CustomCursor m_open;
    CustomCursor m_closed;
    bool m_disposed = false;
};

} // namespace

CursorImage rotateCursorImage(const QImage& image, QPointF hotSpot) {
    const double w = image.width();
    const double h = image.height();
    const QPointF c(w / 2, h / 2);
    QTransform turn;
    turn.translate(c.x(), c.y());
    turn.rotate(kTurnDegrees);
    turn.translate(-c.x(), -c.y());
    const std::array<QPointF, 5> points = {turn.map(QPointF(0, 0)), turn.map(QPointF(w, 0)), turn.map(QPointF(0, h)),
                                           turn.map(QPointF(w, h)), turn.map(hotSpot)};
    double minX = points[0].x(), maxX = points[0].x(), minY = points[0].y(), maxY = points[0].y();
    for (const QPointF& p : points) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    QImage turned(static_cast<int>(std::ceil(maxX - minX)), static_cast<int>(std::ceil(maxY - minY)),
                  QImage::Format_ARGB32_Premultiplied);
    turned.fill(Qt::transparent);
    {
        QPainter painter(&turned);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(turn * QTransform::fromTranslate(-minX, -minY));
        painter.drawImage(QPointF(0, 0), image);
    }
    return CursorImage{turned, points[4] - QPointF(minX, minY)};
}

CursorImage rasterizeCursorSvg(const QByteArray& svg, QPointF hotSpot, double sourceHeight, const QColor& color,
                               int height) {
    QSvgRenderer renderer(svg);
    const QSizeF own = renderer.defaultSize();
    if (!renderer.isValid() || own.isEmpty()) {
        throw std::runtime_error("the cursor drawing is not a readable SVG");
    }
    const double k = height / own.height();
    QImage drawn(static_cast<int>(std::ceil(own.width() * k)), height, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    {
        QPainter painter(&drawn);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, own.width() * k, height));
        // Source-in: every drawn pixel takes the colour and keeps its coverage.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(drawn.rect(), color);
    }
    const double scale = height / sourceHeight;
    return rotateCursorImage(drawn, hotSpot * scale);
}

PawCursorRenderer::PawCursorRenderer(std::shared_ptr<CustomCursorService> service, std::shared_ptr<AssetBundle> assets,
                                     PixelRatio ratio)
    : m_service(std::move(service)), m_assets(std::move(assets)), m_ratio(std::move(ratio)) {}

double PawCursorRenderer::mainViewPixelRatio() {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (qobject_cast<QQuickWindow*>(window)) {
            return window->devicePixelRatio();
        }
    }
    return 1.0;
}

QCoro::Task<CustomCursor> PawCursorRenderer::buildCursor(QString asset, QColor color, QPointF hotSpot,
                                                         double sourceHeight) {
    const double ratio = m_ratio ? m_ratio() : 1.0;
    const double r = ratio > 0 ? ratio : 1.0;
    const int height = static_cast<int>(std::lround(kCursorHeight * r));
    auto loading = m_assets->loadString(asset);
    const QString text = co_await loading;
    CursorImage made = rasterizeCursorSvg(text.toUtf8(), hotSpot, sourceHeight, color, height);
    const QPoint spot(static_cast<int>(std::lround(made.hotSpot.x())), static_cast<int>(std::lround(made.hotSpot.y())));
    auto service = m_service;
    auto creating = service->create(std::move(made.image), spot, r);
    co_return co_await creating;
}

QCoro::Task<std::shared_ptr<HeroPawCursors>> PawCursorRenderer::create(PaletteVariant variant) {
    auto service = m_service;
    const QColor color = variant.brand.primary.toQColor();
    auto opening = buildCursor(QStringLiteral("assets/cursors/paw-open.svg"), color, QPointF(276, 12), 870);
    const CustomCursor open = co_await opening;
    try {
        auto closing = buildCursor(QStringLiteral("assets/cursors/paw-closed.svg"), color, QPointF(196, 10), 725);
        const CustomCursor closed = co_await closing;
        co_return std::make_shared<PawCursorPair>(service, open, closed);
    } catch (...) {
        // Nobody will hold a half pair.
        service->release(open);
        throw;
    }
}

} // namespace tarvel
