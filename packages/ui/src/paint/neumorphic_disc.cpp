/*
 * Paints a raised disc as stacked layers: blurred outer shadows, gradient face, inner shade or
 * sheen, rim and two arcs, with the hover ring as a separate last step. The blur is the costly
 * part, so a DiscShadowCache keeps the finished shadow image in device pixels and the body painter
 * only places it. Without a cache from the caller, a temporary one is used and the blur runs on
 * each call. Most lengths are fractions of the radius in logical units; the pixel ratio matters
 * only where the shadow layer is made and placed.
 */
#include "paint/neumorphic_disc.h"

#include "paint/gaussian_blur.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarvel {

namespace {

constexpr double pi = std::numbers::pi;
const Color kWhite = Color::fromArgb(0xFFFFFFFF);
const Color kBlack = Color::fromArgb(0xFF000000);

QColor q(const Color& color) {
    return color.toQColor();
}

QColor q(const Color& color, double alpha) {
    return color.withAlpha(alpha).toQColor();
}

struct Spread {
    double a; // shadow spread
    double g; // offset unit
};

// Both values grow with the radius: at radius 100 the dark theme gives a = 20 and g = 5.5, the
// light theme a = 26 and g = 7.5.
Spread spreadFor(double radius, bool dark) {
    return dark ? Spread{0.20 * radius, 0.055 * radius} : Spread{0.26 * radius, 0.075 * radius};
}

// A blurred filled circle drawn into `target` (device pixels, premultiplied) at `centre` (logical,
// relative to the target's origin).
void blurredCircle(QImage& target, double ratio, QPointF centre, double radius, const QColor& color, double sigma) {
    // The circle gets a layer of its own because the blur acts on a whole image; blurring `target`
    // directly would soften the circles already drawn there again.
    QImage layer(target.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        // This scope ends the painter before the blur changes, and perhaps converts, the image it
        // was painting on.
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(ratio, ratio);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(centre, radius, radius);
    }
    // The layer is in device pixels, so the logical sigma is scaled too: 20 at a pixel ratio of 2
    // blurs by 40.
    gaussianBlur(layer, sigma * ratio);
    QPainter p(&target);
    p.drawImage(0, 0, layer);
}

// Qt's arcs turn counter-clockwise in 1/16 degree; the design's angles turn clockwise in radians.
int qtArcAngle(double clockwiseRadians) {
    // The minus sign flips the direction: -0.9 pi becomes +162 degrees, or 2592 sixteenths, and a
    // positive span becomes a negative one, which Qt draws clockwise.
    return static_cast<int>(std::lround(-clockwiseRadians * 180 / pi * 16));
}

} // namespace

// `raised` counts only in the dark theme, where the face falls from a slightly whitened `raised`
// to `card`; the light face starts at `card` and moves 46% of the way to `background`.
NeumorphicDiscStyle NeumorphicDiscStyle::fromSurfaces(const Color& background, const Color& card, const Color& raised,
                                                      bool dark) {
    NeumorphicDiscStyle style;
    if (dark) {
        style.faceLight = Color::lerp(raised, kWhite, 0.04);
        style.faceMid = Color::lerp(style.faceLight, card, 0.52);
        style.faceDark = card;
        style.shadow = Color::lerp(background, kBlack, 0.65);
    } else {
        style.faceLight = card;
        style.faceMid = Color::lerp(card, background, 0.2);
        style.faceDark = Color::lerp(card, background, 0.46);
        style.shadow = Color::lerp(background, kBlack, 0.62);
    }
    return style;
}

DiscStrokes discStrokesFor(double radius, bool dark) {
    // The minimums take over on small discs: at radius 50 in the dark theme the rim would be 1.1
    // and the arc 0.5, so 1.5 and 1 are used.
    return {std::max(1.5, (dark ? 0.022 : 0.024) * radius), std::max(1.0, (dark ? 0.010 : 0.012) * radius)};
}

HeroRing heroRingFor(double level, double discRadius) {
    // Written as a negation so that a NaN level also yields no ring.
    if (!(level > 0.05)) {
        return {};
    }
    // At level 1 and a disc radius of 100 this gives radius 70, width 5.6 and alpha 0.34.
    return {true, (0.62 + 0.08 * level) * discRadius, (0.046 + 0.01 * level) * discRadius, 0.12 + 0.22 * level};
}

bool DiscShadowCache::holds(double radius, bool dark, const Color& shadow, double pixelRatio) const {
    // The null check makes a fresh cache miss whatever the inputs. The numbers are compared
    // exactly, so even a tiny change of radius, as in a resize animation, costs a new blur.
    return !m_layer.isNull() && radius == m_radius && dark == m_dark && shadow == m_shadow && pixelRatio == m_ratio;
}

void DiscShadowCache::adopt(const DiscShadowCache& drawn) {
    // Summed before the assignment below overwrites this cache's own count.
    const int renders = m_renders + drawn.m_renders;
    *this = drawn;
    m_renders = renders;
}

// The returned reference is to the cache's own image, so a later call with other inputs or an
// `adopt` replaces what it shows.
const QImage& DiscShadowCache::layer(double radius, bool dark, const Color& shadow, double pixelRatio) {
    if (holds(radius, dark, shadow, pixelRatio)) {
        return m_layer;
    }
    m_radius = radius;
    m_dark = dark;
    m_shadow = shadow;
    m_ratio = pixelRatio;
    ++m_renders;

    const Spread s = spreadFor(radius, dark);
    // Dark at radius 100 and ratio 1.5: outer = 100 + 2.4 * 20 = 148, half = 149, and the side is
    // 2 * 149 * 1.5 = 447 device pixels.
    const double outer = radius + 2.4 * s.a;
    // Room for the ring the shadows are clipped to, plus one pixel of antialiasing.
    const double half = std::ceil(outer + 1);
    // Half the side up and to the left, so that the layer's middle falls on the disc's centre.
    m_origin = QPointF(-half, -half);
    const int side = std::max(1, static_cast<int>(std::ceil(2 * half * pixelRatio)));
    QImage shadows(side, side, QImage::Format_ARGB32_Premultiplied);
    shadows.fill(Qt::transparent);
    const QPointF c(half, half);
    // First a wide shadow, well below the disc and blurred by the large spread, then a tighter one
    // close under the edge; the dark theme adds a faint white glow toward the upper left.
    blurredCircle(shadows, pixelRatio, c + QPointF(0, 2.1 * s.g), 0.96 * radius, q(shadow, dark ? 0.55 : 0.22), s.a);
    blurredCircle(shadows, pixelRatio, c + QPointF(0.24 * s.g, 0.95 * s.g), 0.995 * radius,
                  q(shadow, dark ? 0.42 : 0.28), s.g);
    if (dark) {
        blurredCircle(shadows, pixelRatio, c - QPointF(0.6 * s.g, 0.7 * s.g), radius + 0.04 * s.g, q(kWhite, 0.06),
                      s.g);
    }

    // Only the ring outside the face keeps the shadows.
    m_layer = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
    m_layer.fill(Qt::transparent);
    QPainter p(&m_layer);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(pixelRatio, pixelRatio);
    QPainterPath ring;
    ring.setFillRule(Qt::OddEvenFill);
    ring.addEllipse(c, outer, outer);
    ring.addEllipse(c, radius, radius);
    // The odd-even rule leaves out the inner circle, which both ellipses cover. The clip is set
    // while the scale is active, so the path is read in logical units; the transform is then reset
    // so that the shadows are copied pixel for pixel.
    p.setClipPath(ring);
    p.resetTransform();
    p.drawImage(0, 0, shadows);
    return m_layer;
}

void paintLightMetallicSheen(QPainter& painter, QPointF centre, double radius) {
    painter.save();
    QPainterPath disc;
    disc.addEllipse(centre, radius, radius);
    painter.setClipPath(disc, Qt::IntersectClip);
    painter.setPen(Qt::NoPen);
    painter.setBrush(q(kWhite, 0.8));
    // With y pointing down, negative angles lie above the centre: -2.4 at radius 100 puts a dot
    // about 71 left and 65 up.
    for (const double angle : {-2.4, -2.12}) {
        const QPointF at = centre + 0.965 * radius * QPointF(std::cos(angle), std::sin(angle));
        painter.drawEllipse(at, 0.016 * radius, 0.016 * radius);
    }
    painter.restore();
}

void paintNeumorphicDisc(QPainter& painter, QPointF centre, const Color& accent, bool hovering, bool dark,
                         const NeumorphicDiscStyle& style, double radius, DiscShadowCache* cache) {
    paintNeumorphicDiscBody(painter, centre, dark, style, radius, cache);
    if (hovering) {
        paintDiscHoverRing(painter, centre, accent, dark, radius);
    }
}

void paintNeumorphicDiscBody(QPainter& painter, QPointF centre, bool dark, const NeumorphicDiscStyle& style,
                             double radius, DiscShadowCache* cache) {
    // Also true for NaN, which would otherwise reach the layer's size calculation.
    if (!(radius > 0)) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    // 1-2. The outer shadows, blurred once and kept.
    DiscShadowCache local;
    DiscShadowCache& shadows = cache ? *cache : local;
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage& layer = shadows.layer(radius, dark, style.shadow, ratio);
    const QPointF origin = centre + shadows.origin();
    // The layer carries no pixel ratio of its own, so its logical size is given here: 447 pixels
    // at 1.5 cover 298 units.
    painter.drawImage(QRectF(origin, QSizeF(layer.width() / ratio, layer.height() / ratio)), layer);

    // 3. The face, lit from the top left.
    QLinearGradient face(centre - QPointF(radius, radius), centre + QPointF(radius, radius));
    // The gradient runs along the diagonal of the bounding square, so the circle itself only spans
    // about 0.15 to 0.85 of it and the end colours are never quite reached.
    face.setColorAt(0, q(style.faceLight));
    face.setColorAt(0.56, q(style.faceMid));
    face.setColorAt(1, q(style.faceDark));
    painter.setPen(Qt::NoPen);
    painter.setBrush(face);
    painter.drawEllipse(centre, radius, radius);

    // 4. The inner shade toward the bottom right (dark), the sheen (light).
    if (dark) {
        // The nested save confines the clip to the shade; the rim below reaches slightly past the
        // disc and would be cut by it.
        painter.save();
        QPainterPath disc;
        disc.addEllipse(centre, radius, radius);
        painter.setClipPath(disc, Qt::IntersectClip);
        const QPointF shadeCentre = centre + QPointF(0.22 * radius, 0.26 * radius);
        QRadialGradient shade(shadeCentre, 0.58 * radius);
        shade.setColorAt(0, q(style.shadow, 0.16));
        shade.setColorAt(1, q(style.shadow, 0));
        painter.setBrush(shade);
        painter.drawEllipse(shadeCentre, 0.58 * radius, 0.58 * radius);
        painter.restore();
    } else {
        paintLightMetallicSheen(painter, centre, radius);
    }

    // 5. The rim: a sweep around the centre starting at -pi/4. Qt's conical gradient turns the
    // other way, so its stops run backwards from the same start.
    const DiscStrokes strokes = discStrokesFor(radius, dark);
    const double m = strokes.rim;
    struct Stop {
        double at;
        QColor color;
    };
    const Stop stops[] = {
        {0, q(kWhite, dark ? 0.18 : 0.70)},
        {0.28, q(style.shadow, dark ? 0.45 : 0.17)},
        {0.52, q(style.shadow, dark ? 0.40 : 0.13)},
        {0.78, q(kWhite, dark ? 0.15 : 0.58)},
        {1, q(kWhite, dark ? 0.18 : 0.70)},
    };
    // Qt's 45 degrees counter-clockwise is the design's -pi/4. A stop at 0.28 goes to 0.72; the
    // first and last stops share a colour, so the sweep closes without a seam.
    QConicalGradient sweep(centre, 45);
    for (const Stop& stop : stops) {
        sweep.setColorAt(1 - stop.at, stop.color);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QBrush(sweep), m));
    // The stroke is centred 0.42 of its width inside the edge, so 0.08 of it overlaps the shadows'
    // inner border.
    painter.drawEllipse(centre, radius - 0.42 * m, radius - 0.42 * m);

    // 6. The light arc at the upper left and the shade arc at the lower right.
    const double u = strokes.arc;
    // Half a stroke inward puts the arc's outer edge exactly on the disc's edge.
    const double arcRadius = radius - 0.5 * u;
    const QRectF arcBox(centre - QPointF(arcRadius, arcRadius), QSizeF(2 * arcRadius, 2 * arcRadius));
    painter.setPen(QPen(q(kWhite, dark ? 0.22 : 0.85), u, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(arcBox, qtArcAngle(-0.9 * pi), qtArcAngle(0.62 * pi));
    painter.setPen(QPen(q(style.shadow, dark ? 0.55 : 0.30), u, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(arcBox, qtArcAngle(0.18 * pi), qtArcAngle(0.62 * pi));
    painter.restore();
}

void paintDiscHoverRing(QPainter& painter, QPointF centre, const Color& accent, bool dark, double radius) {
    if (!(radius > 0)) {
        return;
    }
    // 7. The hover ring.
    const double m = discStrokesFor(radius, dark).rim;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(q(accent, 0.32), 1.25));
    painter.drawEllipse(centre, radius - 0.8 * m, radius - 0.8 * m);
    painter.restore();
}

} // namespace tarvel
