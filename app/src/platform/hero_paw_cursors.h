#pragma once

#include "palette/palette_variant.h"
#include "platform/custom_cursor_service.h"

#include <QCursor>
#include <QImage>
#include <QPointF>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tarvel {

class AssetBundle;

/// The brand's pair of paw-shaped mouse cursors (open and closed), tinted for one palette variant.
/// Whoever holds a pair disposes it before dropping it.
class HeroPawCursors {
public:
    virtual ~HeroPawCursors() = default;
    /// Releases both cursors.
    virtual void dispose() = 0;
    /// The cursor while hovering; the ordinary click pointer for a pair without images.
    [[nodiscard]] virtual QCursor open() const { return QCursor(Qt::PointingHandCursor); }
    /// The cursor while the button is pressed.
    [[nodiscard]] virtual QCursor closed() const { return QCursor(Qt::PointingHandCursor); }
};

/// Makes cursor pairs; the screens give the renderer, tests a fake.
class HeroPawCursorsFactory {
public:
    virtual ~HeroPawCursorsFactory() = default;
    /// A pair tinted with the variant's brand primary and sized for the main view's pixel ratio;
    /// fails when a cursor cannot be rasterised or registered.
    virtual QCoro::Task<std::shared_ptr<HeroPawCursors>> create(PaletteVariant variant) = 0;
};

/// An image and the point of it that is the cursor's hot spot, in the image's pixels.
struct CursorImage {
    QImage image;
    QPointF hotSpot;
};

/// The drawing `svg` scaled to `height` device pixels (the hot spot scaled with it), every drawn
/// pixel in `color` with its coverage kept, then turned by -20 degrees (see rotateCursorImage).
/// Throws when the drawing cannot be read.
[[nodiscard]] CursorImage rasterizeCursorSvg(const QByteArray& svg, QPointF hotSpot, double sourceHeight,
                                             const QColor& color, int height);

/// The image turned by -20 degrees about its centre (y downward), on a canvas just large enough
/// for its corners and the hot spot, with the hot spot moved along.
[[nodiscard]] CursorImage rotateCursorImage(const QImage& image, QPointF hotSpot);

/// The paw cursors drawn from the application's assets "assets/cursors/paw-open.svg" and
/// "assets/cursors/paw-closed.svg", made and released through the custom-cursor service.
class PawCursorRenderer final : public HeroPawCursorsFactory {
public:
    /// The device pixel ratio of the application's main view, 1 when there is none.
    using PixelRatio = std::function<double()>;

    PawCursorRenderer(std::shared_ptr<CustomCursorService> service, std::shared_ptr<AssetBundle> assets,
                      PixelRatio ratio = mainViewPixelRatio);

    QCoro::Task<std::shared_ptr<HeroPawCursors>> create(PaletteVariant variant) override;

    /// The first Qt Quick window's ratio, else the primary screen's, else 1.
    [[nodiscard]] static double mainViewPixelRatio();

private:
    QCoro::Task<CustomCursor> buildCursor(QString asset, QColor color, QPointF hotSpot, double sourceHeight);

    std::shared_ptr<CustomCursorService> m_service;
    std::shared_ptr<AssetBundle> m_assets;
    PixelRatio m_ratio;
};

} // namespace tarvel
