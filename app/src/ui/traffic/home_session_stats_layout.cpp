/*
 * Works out how wide the session statistics must be so that changing values do not resize them.
 * Sample texts stand for the widest values, homeStatColumnWidth measures them with the labels to
 * get one column's width, and the remaining functions use that width to choose between one column
 * and two.
 */
#include "ui/traffic/home_session_stats_layout.h"

#include "i18n/app_localizations.h"
#include "ui/traffic/traffic_format.h"

#include <algorithm>
#include <cmath>

namespace tarvel {

namespace {

constexpr double kMinColumn = 114;
constexpr double kValuePadding = 30;
constexpr double kIconSize = 9;
constexpr double kIconGap = 4;
constexpr double kColumnGap = 16;
constexpr double kGridBelow = 600;

double widest(const QStringList& texts, const QFont& font, double textScale, const TextWidthMeasure& measure) {
    QFont scaled = font;
    // A QFont sized in points reports a pixel size of -1, so the scale goes to whichever size is
    // set.
    if (font.pixelSize() > 0) {
        scaled.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() * textScale))));
    } else {
        scaled.setPointSizeF(font.pointSizeF() * textScale);
    }
    double width = 0;
    for (const QString& text : texts) {
        width = std::max(width, measure(text, scaled));
    }
    return std::ceil(width);
}

} // namespace

QStringList homeStatLabels(const AppLocalizations& catalogue) {
    return {catalogue.trafficDownload(), catalogue.trafficUpload(), catalogue.trafficReceived(), catalogue.trafficSent()};
}

// The last two byte counts sit one below 2^30 and 2^20.
QStringList homeStatWidestValues(const AppLocalizations& catalogue) {
    return {formatTrafficSpeed(catalogue, 1'249'900'000), formatTrafficSpeed(catalogue, 1'249'999),
            formatTrafficSpeed(catalogue, 124'999),       formatTrafficBytes(catalogue, 10'736'344'498'176),
            formatTrafficBytes(catalogue, 1'073'741'823), formatTrafficBytes(catalogue, 1'048'575)};
}

double homeStatColumnWidth(const QFont& labelFont, const QStringList& labels, std::optional<double> textScale,
                           const QFont& valueFont, const QStringList& values, double s, const TextWidthMeasure& measure) {
    const double scale = textScale.value_or(1);
    const double valueRoom = widest(values, valueFont, scale, measure) + kValuePadding * s;
    const double labelRoom = widest(labels, labelFont, scale, measure) + kIconSize * s + kIconGap;
    // At s = 1, a value 70 wide needs 100 and a label 80 wide needs 93, so the minimum of 114
    // wins.
    return std::max({kMinColumn * s, valueRoom, labelRoom});
}

bool homeStatsAreGrid(double windowWidth) {
    return windowWidth < kGridBelow;
}

double homeSessionStatsWidth(double columnWidth, bool grid, double s) {
    return grid ? 2 * columnWidth + kColumnGap * s : columnWidth;
}

// Columns of 114 at s = 1 need 2 × 114 + 16 = 244; exactly 244 still fits.
bool homeStatsFitTwoColumns(double offeredWidth, double columnWidth, double s) {
    return offeredWidth >= 2 * columnWidth + kColumnGap * s;
}

} // namespace tarvel
