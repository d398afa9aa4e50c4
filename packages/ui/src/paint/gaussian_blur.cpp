#include "paint/gaussian_blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarvel {

namespace {

std::vector<float> kernelFor(double sigma) {
    const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<float> kernel(2 * radius + 1);
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const double w = std::exp(-(i * i) / (2 * sigma * sigma));
        kernel[i + radius] = static_cast<float>(w);
        sum += w;
    }
    for (float& w : kernel) {
        w = static_cast<float>(w / sum);
    }
    return kernel;
}

// One pass along rows (step 1) or columns (step = width) of a four-channel float buffer.
void blurPass(const std::vector<float>& in, std::vector<float>& out, int width, int height, bool horizontal,
              const std::vector<float>& kernel) {
    const int radius = static_cast<int>(kernel.size() / 2);
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    for (int line = 0; line < lines; ++line) {
        for (int pos = 0; pos < length; ++pos) {
            float acc[4] = {0, 0, 0, 0};
            const int from = std::max(0, pos - radius);
            const int to = std::min(length - 1, pos + radius);
            for (int k = from; k <= to; ++k) {
                const float w = kernel[k - pos + radius];
                const int index = horizontal ? (line * width + k) : (k * width + line);
                const float* px = &in[4 * static_cast<std::size_t>(index)];
                acc[0] += w * px[0];
                acc[1] += w * px[1];
                acc[2] += w * px[2];
                acc[3] += w * px[3];
            }
            const int index = horizontal ? (line * width + pos) : (pos * width + line);
            float* px = &out[4 * static_cast<std::size_t>(index)];
            px[0] = acc[0];
            px[1] = acc[1];
            px[2] = acc[2];
            px[3] = acc[3];
        }
    }
}

} // namespace

double blurRadiusToSigma(double radius) {
    return radius > 0 ? radius * 0.57735 + 0.5 : 0;
}

void gaussianBlur(QImage& image, double sigma) {
    if (image.isNull()) {
        return;
    }
    if (image.format() != QImage::Format_ARGB32_Premultiplied) {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    if (!(sigma > 0.05)) {
        return;
    }
    const int width = image.width();
    const int height = image.height();
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<float> a(4 * count);
    std::vector<float> b(4 * count);
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            float* px = &a[4 * (static_cast<std::size_t>(y) * width + x)];
            px[0] = static_cast<float>(qAlpha(line[x]));
            px[1] = static_cast<float>(qRed(line[x]));
            px[2] = static_cast<float>(qGreen(line[x]));
            px[3] = static_cast<float>(qBlue(line[x]));
        }
    }
    const std::vector<float> kernel = kernelFor(sigma);
    blurPass(a, b, width, height, true, kernel);
    blurPass(b, a, width, height, false, kernel);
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
