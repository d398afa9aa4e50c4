/*
 * Blurs an image in place with a Gaussian, split into a pass along rows and one along columns.
 * Pixels are unpacked into float buffers, and two buffers take turns as source and target. The row
 * pass is the column pass run on a transposed buffer, so a single blur routine serves both.
 * Results are rounded to 8 bits only at the end, which avoids a rounding loss between the passes.
 */
#include "paint/gaussian_blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarvel {

namespace {

std::vector<float> kernelFor(double sigma) {
    // Covers three sigmas on each side, at least one pixel: sigma 1 gives radius 3 and 7 weights.
    // Sigma must be above zero, which the early return in gaussianBlur ensures.
    const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<float> kernel(2 * radius + 1);
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const double w = std::exp(-(i * i) / (2 * sigma * sigma));
        kernel[i + radius] = static_cast<float>(w);
        sum += w;
    }
    for (float& w : kernel) {
        // Scaled to a sum of about 1, so that flat areas keep their value.
        w = static_cast<float>(w / sum);
    }
    return kernel;
}

// The buffer's pixels (four floats each) with rows and columns swapped.
void transpose(const std::vector<float>& in, std::vector<float>& out, int width, int height) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // In a buffer 3 wide and 2 high, the pixel at x 1, y 0 goes from index 1 to index 2.
            const float* from = &in[4 * (static_cast<std::size_t>(y) * width + x)];
            float* to = &out[4 * (static_cast<std::size_t>(x) * height + y)];
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            to[3] = from[3];
        }
    }
}

// One pass along columns, a whole output row at a time: the same sums in the same order as
// column by column, but over contiguous memory (a column walk misses the cache on every tap).
void blurColumns(const std::vector<float>& in, std::vector<float>& out, int width, int height,
                 const std::vector<float>& kernel) {
    const int radius = static_cast<int>(kernel.size() / 2);
    const std::size_t rowLength = 4 * static_cast<std::size_t>(width);
    for (int pos = 0; pos < height; ++pos) {
        float* target = &out[rowLength * static_cast<std::size_t>(pos)];
        // Rows are summed up from zero while source rows are still being read, so the two buffers
        // must differ.
        std::fill(target, target + rowLength, 0.0f);
        // Taps outside the image are dropped and the remaining weights are not scaled up, so the
        // outside counts as transparent and edges fade.
        const int from = std::max(0, pos - radius);
        const int to = std::min(height - 1, pos + radius);
        for (int k = from; k <= to; ++k) {
            // With radius 3 at row 1, k starts at 0 and the first weight used is index 2.
            const float w = kernel[k - pos + radius];
            const float* source = &in[rowLength * static_cast<std::size_t>(k)];
            for (std::size_t i = 0; i < rowLength; ++i) {
                target[i] += w * source[i];
            }
        }
    }
}

} // namespace

double blurRadiusToSigma(double radius) {
    // Any positive radius gives a sigma above 0.5; zero or less means no blur.
    return radius > 0 ? radius * 0.57735 + 0.5 : 0;
}

void gaussianBlur(QImage& image, double sigma) {
    if (image.isNull()) {
        return;
    }
    if (image.format() != QImage::Format_ARGB32_Premultiplied) {
        // Comes before the sigma check, so the caller gets this format even when nothing is
        // blurred.
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    // Written as a negation so that NaN returns here too.
    if (!(sigma > 0.05)) {
        return;
    }
    const int width = image.width();
    const int height = image.height();
    // Widened before multiplying, so that a large image does not overflow int.
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<float> a(4 * count);
    std::vector<float> b(4 * count);
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            float* px = &a[4 * (static_cast<std::size_t>(y) * width + x)];
            // Alpha goes first; the packing loop at the end relies on this order.
            px[0] = static_cast<float>(qAlpha(line[x]));
            px[1] = static_cast<float>(qRed(line[x]));
            px[2] = static_cast<float>(qGreen(line[x]));
            px[3] = static_cast<float>(qBlue(line[x]));
        }
    }
    const std::vector<float> kernel = kernelFor(sigma);
    // Along rows: the columns of the transposed buffer.
    transpose(a, b, width, height);
    // Width and height are swapped here because the buffer is transposed; the next transpose
    // restores them for the column pass.
    blurColumns(b, a, height, width, kernel);
    transpose(a, b, height, width);
    blurColumns(b, a, width, height, kernel);
    // Float sums can land slightly outside the range of a byte, so they are clamped before
    // rounding.
    auto clamp8 = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 255.0f))); };
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const float* px = &a[4 * (static_cast<std::size_t>(y) * width + x)];
            const int alpha = clamp8(px[0]);
            // Premultiplied: no channel may exceed the alpha.
            line[x] = qRgba(std::min(alpha, clamp8(px[1])), std::min(alpha, clamp8(px[2])),
                            std::min(alpha, clamp8(px[3])), alpha);
        }
    }
}

} // namespace tarvel
