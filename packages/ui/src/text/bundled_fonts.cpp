#include "text/bundled_fonts.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QResource>

#include <algorithm>
#include <cmath>

namespace tarvel {

namespace {

// Compiled in with the library (see packages/ui/CMakeLists.txt), with the family and style each
// file holds.
struct BundledFont {
    const char* file;
    const char* family;
    const char* style;
};
constexpr BundledFont kBundledFonts[] = {
    {":/assets/fonts/DejaVuSans.ttf", kTextFamily, "Book"},
    {":/assets/fonts/DejaVuSans-Bold.ttf", kTextFamily, "Bold"},
    {":/assets/fonts/BootstrapIcons.ttf", kIconFamily, nullptr},
};

// Whether the system already has this face. Where it has, the font database matches the system's
// file for the family anyway, so a second copy would only be read and kept for nothing.
bool installed(const BundledFont& font) {
    const QString family = QString::fromLatin1(font.family);
    return font.style && QFontDatabase::families().contains(family) &&
           QFontDatabase::styles(family).contains(QString::fromLatin1(font.style));
}

// A resource's bytes where they lie in the library when stored uncompressed (the fonts are), so a
// registered font costs no heap copy of its file; otherwise the inflated bytes.
QByteArray resourceBytes(const QString& path) {
    const QResource resource(path);
    if (!resource.isValid()) {
        return {};
    }
    if (resource.compressionAlgorithm() == QResource::NoCompression) {
        return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), static_cast<qsizetype>(resource.size()));
    }
    return resource.uncompressedData();
}

} // namespace

bool registerBundledFonts() {
    static const bool loaded = [] {
        bool all = true;
        for (const BundledFont& bundled : kBundledFonts) {
            if (installed(bundled)) {
                continue;
            }
            if (QFontDatabase::addApplicationFontFromData(resourceBytes(QString::fromLatin1(bundled.file))) < 0) {
                all = false;
            }
        }
        QFont font = QGuiApplication::font();
        font.setFamilies({QString::fromLatin1(kTextFamily)});
        // Hinting would snap advances to one platform's pixel grid: what is measured and what is
        // drawn agree, here and on the Mac, only without it.
        font.setHintingPreference(QFont::PreferNoHinting);
        QGuiApplication::setFont(font);
        return all;
    }();
    return loaded;
}

QFont textFont(double pixelSize, int weight, double letterSpacing) {
    registerBundledFonts();
    QFont font;
    font.setFamilies({QString::fromLatin1(kTextFamily)});
    // Rounded as the theme's styles are, so the measure and the drawing agree.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 1, 1000)));
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QFont textFont(const TextStyle& style, double scale) {
    return textFont(style.size * scale, style.weight, style.letterSpacing * scale);
}

double measureTextWidth(const QString& text, const QFont& font) {
    if (text.isEmpty()) {
        return 0;
    }
    return QFontMetricsF(font).horizontalAdvance(text);
}

double measureLineHeight(const QFont& font, double lineHeight) {
    const QFontMetricsF metrics(font);
    if (lineHeight <= 0 || !std::isfinite(lineHeight)) {
        return metrics.height();
    }
    return lineHeight == 1 ? metrics.height() : font.pixelSize() * lineHeight;
}

} // namespace tarvel
