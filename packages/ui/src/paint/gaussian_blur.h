#pragma once

#include <QImage>

namespace tarvel {

/// A Gaussian blur of standard deviation `sigma` (pixels of the image), in place. The image is
/// converted to premultiplied ARGB32; pixels beyond the edges count as transparent. Our own, so
/// that every renderer (the software one included) draws the same soft shadows.
void gaussianBlur(QImage& image, double sigma);

/// The blur sigma for a shadow's "blur radius" as design tools give it.
[[nodiscard]] double blurRadiusToSigma(double radius);

} // namespace tarvel
