#pragma once

#include <QRect>
#include <QVariantMap>

class QScreen;

namespace tarvel::host {

/// A screen as the display service describes it: id, name, size, visible frame, scale factor.
[[nodiscard]] QVariantMap describeScreen(const QScreen& screen);

/// The frame of `size` centred in the screen's visible area (the screen of `screen`, else the
/// primary one; at the origin without any).
[[nodiscard]] QRect centredFrame(const QSize& size, const QScreen* screen);

} // namespace tarvel::host
