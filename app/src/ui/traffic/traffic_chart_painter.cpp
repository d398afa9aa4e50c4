/*
 * Paints the chart in one pass whose order matters: the label font gives the line height, that
 * gives the plot height, the vertical axis then supplies its labels, and the widest of them fixes
 * the plot's left edge. Only then can the time axis and the two rate lines be placed. The setters
 * store inputs and emit their signals only on a real change, and paint() derives the whole layout
 * afresh from the stored values.
 */
#include "ui/traffic/traffic_chart_painter.h"

#include "i18n/app_localizations.h"
#include "i18n/app_localizations_lookup.h"
#include "ui/traffic/traffic_chart_axes.h"
#include "text/bundled_fonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tarvel {

namespace {

// Logical pixels. paint() multiplies the margins and the gap by the UI scale; the stroke width and
// the dot radius are used as they are.
constexpr double kPlotTop = 8;
constexpr double kPlotRight = 8;
constexpr double kLabelGap = 6;
constexpr double kSeriesWidth = 2;
constexpr double kEmptyDotRadius = 2;

// Draws `text` with its line box's top-left corner at `topLeft`.
void drawLabel(QPainter& painter, const QPointF& topLeft, const QString& text) {
    const QFontMetricsF metrics(painter.font());
    // drawText() takes a point on the baseline, so the ascent is added to get there from the top
    // of the line box.
    painter.drawText(QPointF(topLeft.x(), topLeft.y() + metrics.ascent()), text);
}

template <typename T>
bool replace(T& member, const T& value) {
    if (member == value) {
        return false;
    }
    member = value;
    return true;
}

} // namespace

// Starting with the English catalogue means m_catalogue is never null, so paint() can use it
// before a language is set.
TrafficChartPainter::TrafficChartPainter(QQuickItem* parent)
    : QQuickPaintedItem(parent), m_catalogue(&lookupAppLocalizationsSafe(AppLocale(QStringLiteral("en")))) {
    setAntialiasing(true);
}

void TrafficChartPainter::paint(QPainter* painter) {
    const double W = width();
    const double H = height();
    const double s = m_uiScale;
    painter->setRenderHint(QPainter::Antialiasing, true);
    // Drawn and measured in the bundled family, whatever font the caller's style names.
    const QFont font = textFont(m_labelFont.pixelSize() > 0 ? m_labelFont.pixelSize() : m_labelFont.pointSizeF() * 4 / 3,
                                m_labelFont.weight(), m_labelFont.letterSpacing());
    // drawLabel() measures with the painter's own font, so this must come before the first label.
    painter->setFont(font);

    const double h = measureLineHeight(font);
    const double top = kPlotTop * s;
    // The plot gets what is left under the top margin and above the clock labels. With H = 100, a
    // UI scale of 1 and h = 12, P = 100 - 8 - (12 + 6) = 74.
    const double P = H - top - (h + kLabelGap * s);
    if (P <= 0 || W <= 0) {
        return;
    }
    const TrafficChartYAxis axis = trafficChartYAxis(m_scale, *m_catalogue, h, P);

    double widest = 0;
    for (const auto& label : axis.labels) {
        if (label) {
            widest = std::max(widest, measureTextWidth(*label, font));
        }
    }
    // The label column is as wide as its widest entry, and narrower labels are shifted right to
    // end at the same edge: with widest = 50, a label 30 wide starts at 20.
    const double left = widest + kLabelGap * s;
    const double plotWidth = W - left - kPlotRight * s;
    if (plotWidth <= 0) {
        return;
    }
    const QRectF plot(left, top, plotWidth, P);
    // The cast comes first so that the product is computed in 64 bits; in a 32-bit int it would
    // overflow from 36 minutes on.
    const Timestamp start = m_now.plusMicros(-static_cast<std::int64_t>(m_windowMinutes) * 60 * 1'000'000);

    QPen grid(m_gridColor, 1);
    grid.setCapStyle(Qt::FlatCap);
    const int n = axis.lineCount;
    for (int i = 0; i < n; ++i) {
        // The lines run from the plot's top to its bottom, both included: for n = 4, P = 74 and
        // top = 8 they lie at 8, 32.7, 57.3 and 82. This needs n to be at least 2.
        const double y = top + i * P / (n - 1);
        // Set again on each turn because drawing a label leaves the label colour's pen in place.
        painter->setPen(grid);
        painter->drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        if (const auto& label = axis.labels.at(i)) {
            const double labelWidth = measureTextWidth(*label, font);
            const double labelTop = std::clamp(y - h / 2, 0.0, std::max(0.0, H - h));
            painter->setPen(m_labelColor);
            drawLabel(*painter, QPointF(widest - labelWidth, labelTop), *label);
        }
    }

    // The time axis: vertical gridlines with clock labels below the plot.
    const TrafficTimeAxis times = trafficChartTimeAxis(
        *m_catalogue, start, m_windowMinutes, plot.left(), plot.width(),
        [&font](const QString& text) { return measureTextWidth(text, font); });
    for (const TrafficTimeTick& tick : times.ticks) {
        painter->setPen(grid);
        painter->drawLine(QPointF(tick.x, plot.top()), QPointF(tick.x, plot.bottom()));
        const double labelWidth = measureTextWidth(tick.label, font);
        // Labels at the edges are pushed inwards to stay within the item. The inner max keeps the
        // upper bound from falling below 0, which std::clamp does not allow.
        const double labelLeft = std::clamp(tick.x - labelWidth / 2, 0.0, std::max(0.0, W - labelWidth));
        painter->setPen(m_labelColor);
        drawLabel(*painter, QPointF(labelLeft, plot.bottom() + kLabelGap * s), tick.label);
    }

    if (m_series.count() >= 2) {
        // Download goes first, so the upload line lies on top where the two cross.
        drawSeries(*painter, plot, start, axis.topBytesPerSecond, true);
        drawSeries(*painter, plot, start, axis.topBytesPerSecond, false);
    } else {
        QColor dot = m_downloadColor;
        dot.setAlphaF(dot.alphaF() * 0.5f);
        painter->setPen(Qt::NoPen);
        painter->setBrush(dot);
        painter->drawEllipse(QPointF(plot.center().x(), plot.bottom()), kEmptyDotRadius, kEmptyDotRadius);
        painter->setBrush(Qt::NoBrush);
    }
}

void TrafficChartPainter::drawSeries(QPainter& painter, const QRectF& plot, Timestamp start, double topValue,
                                     bool download) const {
    const double windowMillis = m_windowMinutes * 60.0 * 1000;
    QPainterPath path;
    bool started = false;
    for (const TrafficSample& sample : m_series.samples()) {
        // Whole milliseconds, truncated toward zero.
        const std::int64_t ageMillis = (sample.time.micros() - start.micros()) / 1000;
        // In a 10 minute window (600000 ms) a sample 180000 ms after the start gets 0.3 of the
        // plot's width. Samples outside 0 to 1 are skipped, and the line joins the neighbours that
        // remain.
        const double fraction = static_cast<double>(ageMillis) / windowMillis;
        if (fraction < 0 || fraction > 1) {
            continue;
        }
        const double rate = static_cast<double>(download ? sample.downBps : sample.upBps);
        // The share of the axis top: 500000 on a top of 1250000 gives 0.4 of the height. Higher
        // rates are held at the top edge, and a top of zero puts the line on the baseline instead
        // of dividing by zero.
        const double value = std::clamp(topValue > 0 ? rate / topValue : 0.0, 0.0, 1.0);
        const QPointF point(plot.left() + fraction * plot.width(), plot.bottom() - value * plot.height());
        if (!started) {
            path.moveTo(point);
            started = true;
        } else {
            path.lineTo(point);
        }
    }
    if (!started) {
        return;
    }
    QPen pen(download ? m_downloadColor : m_uploadColor, kSeriesWidth);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

// A compared input schedules a repaint when it changes; the others are read at the next paint.
void TrafficChartPainter::setSeries(const TrafficSeries& value) {
    if (replace(m_series, value)) {
        update();
        emit seriesChanged();
    }
}

void TrafficChartPainter::setWindowMinutes(int value) {
    if (replace(m_windowMinutes, value)) {
        update();
        emit windowMinutesChanged();
    }
}

void TrafficChartPainter::setRateScale(double value) {
    // Compared after rounding to whole bytes per second, so a smaller change causes no repaint.
    if (replace(m_scale, static_cast<qint64>(std::llround(value)))) {
        update();
        emit rateScaleChanged();
    }
}

void TrafficChartPainter::setDownloadColor(const QColor& value) {
    if (replace(m_downloadColor, value)) {
        update();
        emit downloadColorChanged();
    }
}

void TrafficChartPainter::setUploadColor(const QColor& value) {
    if (replace(m_uploadColor, value)) {
        update();
        emit uploadColorChanged();
    }
}

void TrafficChartPainter::setTextScale(qreal value) {
    // paint() does not read this value, since the label font already has its final size; the
    // change serves to schedule the repaint that picks up a new font.
    if (replace(m_textScale, value)) {
        update();
        emit textScaleChanged();
    }
}

void TrafficChartPainter::setUiScale(qreal value) {
    if (replace(m_uiScale, value)) {
        update();
        emit uiScaleChanged();
    }
}

void TrafficChartPainter::setGridColor(const QColor& value) {
    if (replace(m_gridColor, value)) {
        emit gridColorChanged();
    }
}

void TrafficChartPainter::setLabelColor(const QColor& value) {
    if (replace(m_labelColor, value)) {
        emit labelColorChanged();
    }
}

void TrafficChartPainter::setLabelFont(const QFont& value) {
    if (replace(m_labelFont, value)) {
        emit labelFontChanged();
    }
}


void TrafficChartPainter::setNowMicros(double micros) {
    const auto now = static_cast<std::int64_t>(std::llround(micros));
    if (m_now.micros() == now) {
        return;
    }
    m_now = Timestamp::fromMicros(now);
    update();
    emit nowMicrosChanged();
}

QString TrafficChartPainter::language() const {
    return m_catalogue->localeName();
}

void TrafficChartPainter::setLanguage(const QString& language) {
    const AppLocalizations* catalogue = &lookupAppLocalizationsSafe(AppLocale(language));
    // Catalogues are compared by address, so two codes that resolve to the same catalogue count as
    // no change. Only the pointer is kept, so the catalogue must outlive this item.
    if (catalogue == m_catalogue) {
        return;
    }
    m_catalogue = catalogue;
    update();
    emit languageChanged();
}

} // namespace tarvel
