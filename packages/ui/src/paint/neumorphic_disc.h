#pragma once

#include "color/color.h"

#include <QImage>
#include <QPointF>

class QPainter;

namespace tarvel {

/// The colours of the raised disc: the face gradient's three stops and the shadow.
struct NeumorphicDiscStyle {
    Color faceLight;
    Color faceMid;
    Color faceDark;
    Color shadow;

    [[nodiscard]] static NeumorphicDiscStyle fromSurfaces(const Color& background, const Color& card,
                                                          const Color& raised, bool dark);
    bool operator==(const NeumorphicDiscStyle&) const = default;
};

/// The widths of the disc's rim and light arcs for a radius (never thinner than 1.5 and 1).
struct DiscStrokes {
    double rim;
    double arc;
};
[[nodiscard]] DiscStrokes discStrokesFor(double radius, bool dark);

/// The blurred shadow layer of a disc, kept between frames: it depends only on the radius, the
/// brightness, the shadow colour and the pixel ratio, never on the level or the accent.
class DiscShadowCache {
public:
    /// The layer for these inputs (drawn again only when one differs from the last call's).
    const QImage& layer(double radius, bool dark, const Color& shadow, double pixelRatio);
    /// Where the layer's top-left corner lies relative to the disc's centre, in logical units.
    [[nodiscard]] QPointF origin() const { return m_origin; }
    /// How many times the blur has run (the cache's effect, for tests).
    [[nodiscard]] int renders() const { return m_renders; }
    /// Whether the layer for these inputs is at hand, so that `layer` draws nothing.
    [[nodiscard]] bool holds(double radius, bool dark, const Color& shadow, double pixelRatio) const;
    /// Takes the layer another cache drew (on a worker thread), counting its blur as this one's.
    void adopt(const DiscShadowCache& drawn);

private:
    QImage m_layer;
    QPointF m_origin;
    double m_radius = -1;
    bool m_dark = false;
    Color m_shadow;
    double m_ratio = 0;
    int m_renders = 0;
};

/// Draws the raised disc of radius `radius` at `centre`: outer shadows, the gradient face, the inner
/// shade (dark) or metallic sheen (light), the rim, the two light arcs and, while hovering, the
/// hover ring in the accent. Angles of the design run clockwise from the x axis (y down).
void paintNeumorphicDisc(QPainter& painter, QPointF centre, const Color& accent, bool hovering, bool dark,
                         const NeumorphicDiscStyle& style, double radius, DiscShadowCache* cache = nullptr);

/// The disc without its hover ring: all of it that depends on neither the accent nor the pointer.
/// Safe on a worker thread with a cache of its own.
void paintNeumorphicDiscBody(QPainter& painter, QPointF centre, bool dark, const NeumorphicDiscStyle& style,
                             double radius, DiscShadowCache* cache = nullptr);

/// The hover ring in the accent, drawn over the disc's body.
void paintDiscHoverRing(QPainter& painter, QPointF centre, const Color& accent, bool dark, double radius);

/// The light theme's sheen: two small white dots near the upper-left rim.
void paintLightMetallicSheen(QPainter& painter, QPointF centre, double radius);

/// The inner ring of the power button at a level: none at 0.05 or below.
struct HeroRing {
    bool visible = false;
    double radius = 0;
    double width = 0;
    double alpha = 0;
};
[[nodiscard]] HeroRing heroRingFor(double level, double discRadius);

} // namespace tarvel
