// The traffic chart's drawing on an offscreen window: the empty-history dot, level lines at their
// heights with upload over download, the window's edges, the gridlines of four and three lines,
// and repaints only for the inputs that are compared.

#include "ui/traffic/traffic_chart_axes.h"
#include "ui/traffic/traffic_chart_painter.h"
#include "text/bundled_fonts.h"
#include "catalogues.h"
#include "ui_test_support/qml_scene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvel {
namespace {

constexpr std::int64_t kSecond = 1'000'000;
const Timestamp kChartNow = Timestamp::fromSeconds(1'700'000'000);
const QColor kWhite(255, 255, 255);
const QColor kDownload(0, 0, 255);
const QColor kUpload(255, 0, 0);
const QColor kGrid(0, 160, 0);

bool pixelNear(const QColor& a, const QColor& b, int tolerance = 1) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// A painter over white, one-minute window, scale 512, with transparent labels so that only the
// grid and the series show; the grid is transparent unless a test gives it a colour.
class ChartPainter : public ::testing::Test {
protected:
    void load(QSize size, QColor grid = Qt::transparent) {
        scene.reset();  // one scene at a time: each installs the animation driver
        scene = std::make_unique<test::QmlScene>(size);
        ASSERT_TRUE(scene->loadQml(R"(
import QtQuick
import Tarvel.App
Rectangle {
    color: "white"
    TrafficChartPainter {
        objectName: "painter"
        anchors.fill: parent
        windowMinutes: 1
        rateScale: 512
        downloadColor: "#0000ff"
        uploadColor: "#ff0000"
        labelColor: "transparent"
        labelFont.pixelSize: 10
    }
})")) << scene->lastErrors().toStdString();
        painter = qobject_cast<TrafficChartPainter*>(scene->item(QStringLiteral("painter")));
        ASSERT_NE(painter, nullptr);
        painter->setGridColor(grid);
        painter->setNowMicros(kChartNow.micros());
        // The plot as the layout rule places it: 8 from the top, the label line and 6 below it,
        // the widest y label and 6 on the left, 8 on the right.
        const QFont font = textFont(10);
        const double h = measureLineHeight(font);
        const double P = size.height() - 8 - (h + 6);
        axis = trafficChartYAxis(512, test::english(), h, P);
        double widest = 0;
        for (const auto& label : axis.labels) {
            widest = label ? std::max(widest, measureTextWidth(*label, font)) : widest;
        }
        plot = QRectF(widest + 6, 8, size.width() - widest - 6 - 8, P);
    }
    void draw(QList<TrafficSample> samples) {
        painter->setSeries(TrafficSeries(std::move(samples), ++generation));
        image = scene->grab().convertToFormat(QImage::Format_ARGB32);
    }
    [[nodiscard]] QColor at(double x, double y) const { return image.pixelColor(QPoint(int(std::floor(x)), int(std::floor(y)))); }
    [[nodiscard]] double levelY(double bytesPerSecond) const {
        return plot.bottom() - bytesPerSecond / axis.topBytesPerSecond * plot.height();
    }
    // Where a pixel differs from white, outside a small box around `keep`.
    [[nodiscard]] int inkOutside(QPointF keep, double radius) const {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (std::abs(x + 0.5 - keep.x()) <= radius && std::abs(y + 0.5 - keep.y()) <= radius) {
                    continue;
                }
                count += pixelNear(image.pixelColor(x, y), kWhite, 0) ? 0 : 1;
            }
        }
        return count;
    }

    std::unique_ptr<test::QmlScene> scene;
    TrafficChartPainter* painter = nullptr;
    TrafficChartYAxis axis;
    QRectF plot;
    QImage image;
    std::uint64_t generation = 0;
};

TEST_F(ChartPainter, NoSeriesBelowTwoSamplesOnlyTheHalfOpaqueDotAtTheBottomCentre) {
    load(QSize(240, 120));
    const QPointF dot(plot.center().x(), plot.bottom());
    for (const auto& samples : {QList<TrafficSample>{}, QList<TrafficSample>{{kChartNow.plusMicros(-10 * kSecond), 300, 300}}}) {
        draw(samples);
        EXPECT_TRUE(pixelNear(at(dot.x(), dot.y()), QColor(127, 127, 255), 2)) << at(dot.x(), dot.y()).name().toStdString();
        EXPECT_EQ(inkOutside(dot, 3), 0) << samples.size();
    }
}

TEST_F(ChartPainter, ConstantRatesDrawLevelLinesAtTheirHeightsUploadOverDownload) {
    load(QSize(240, 120));
    struct Case {
        std::int64_t down, up;
        QColor atDownLevel, atUpLevel;
    };
    // The axis top for scale 512 is 750 bytes per second (6 kbit/s).
    const Case cases[] = {
        {375, 150, kDownload, kUpload},
        {375, 375, kUpload, kUpload},  // the same level: upload covers download
        {1500, 0, kDownload, kUpload}, // above the top: clamped to the plot's top edge
    };
    for (const auto& c : cases) {
        draw({{kChartNow.plusMicros(-50 * kSecond), c.down, c.up}, {kChartNow, c.down, c.up}});
        const double x = plot.left() + plot.width() * 0.6;
        const double down = std::max(levelY(double(c.down)), plot.top());
        EXPECT_TRUE(pixelNear(at(x, down), c.atDownLevel)) << c.down << " " << at(x, down).name().toStdString();
        EXPECT_TRUE(pixelNear(at(x, levelY(double(c.up))), c.atUpLevel)) << c.up;
        // Nothing between the lines and none before the first sample (50 s ago).
        if (c.down != c.up) {
            EXPECT_TRUE(pixelNear(at(x, (down + levelY(double(c.up))) / 2), kWhite, 0));
        }
        EXPECT_TRUE(pixelNear(at(plot.left() + plot.width() * 0.1, down), kWhite, 0));
    }
}

TEST_F(ChartPainter, ASampleOneWindowOldIsAtTheLeftEdgeOneAfterNowIsSkipped) {
    load(QSize(240, 120));
    const Timestamp start = kChartNow.plusMicros(-60 * kSecond);
    draw({{start, 375, 0}, {kChartNow.plusMicros(-30 * kSecond), 375, 0}, {kChartNow.plusMicros(kSecond), 375, 0}});
    const double y = levelY(375);
    EXPECT_TRUE(pixelNear(at(plot.left() + 1, y), kDownload));
    EXPECT_TRUE(pixelNear(at(plot.left() + plot.width() * 0.45, y), kDownload));
    // The line ends at the sample 30 s ago: the one stamped after now adds no segment.
    EXPECT_TRUE(pixelNear(at(plot.left() + plot.width() * 0.6, y), kWhite, 0));
    EXPECT_TRUE(pixelNear(at(plot.right() - 1, y), kWhite, 0));
}

TEST_F(ChartPainter, GridlinesOfFourAndThreeLinesAtTheirHeights) {
    const double h = std::ceil(measureLineHeight(textFont(10)));
    // 120 high leaves room for four lines; a plot of 4 label heights for three only.
    for (const auto& [height, lines] : {std::pair{120, 4}, std::pair{int(4 * h + 14 + h), 3}}) {
        load(QSize(240, height), kGrid);
        draw({});
        ASSERT_EQ(axis.lineCount, lines) << height;
        // Between two vertical time lines (at 0, 1/4, 1/2, ... of the plot).
        const double x = plot.left() + plot.width() * 0.125;
        for (int i = 0; i < lines; ++i) {
            const double y = plot.top() + i * plot.height() / (lines - 1);
            const int red = std::min(at(x, y - 0.5).red(), at(x, y + 0.49).red());
            EXPECT_LE(red, 128) << "line " << i << " at " << y;
            if (i > 0) {
                EXPECT_TRUE(pixelNear(at(x, y - plot.height() / (lines - 1) / 2), kWhite, 0)) << "above line " << i;
            }
        }
        // A vertical time gridline at the left edge of the plot.
        EXPECT_LE(std::min(at(plot.left() - 0.5, plot.center().y()).red(), at(plot.left() + 0.49, plot.center().y()).red()), 128);
    }
}

TEST_F(ChartPainter, RepaintsOnlyWhenAComparedInputChanges) {
    load(QSize(240, 120), kGrid);
    draw({});
    const double x = plot.left() + plot.width() * 0.125;
    const auto gridAt = [&] { return at(x, plot.top() - 0.5).red() < 200 ? at(x, plot.top() - 0.5) : at(x, plot.top() + 0.49); };
    const QColor before = gridAt();

    // The grid colour is not compared: it shows at the next repaint, which a new time brings.
    painter->setGridColor(QColor(160, 0, 160));
    image = scene->grab().convertToFormat(QImage::Format_ARGB32);
    EXPECT_TRUE(pixelNear(gridAt(), before, 0));
    painter->setNowMicros(kChartNow.micros() + 1000);
    image = scene->grab().convertToFormat(QImage::Format_ARGB32);
    EXPECT_FALSE(pixelNear(gridAt(), before, 10));

    // The same series again (same generation) paints nothing new.
    painter->setGridColor(kGrid);
    painter->setSeries(TrafficSeries({}, generation));
    image = scene->grab().convertToFormat(QImage::Format_ARGB32);
    EXPECT_FALSE(pixelNear(gridAt(), before, 10));
    draw({});
    EXPECT_TRUE(pixelNear(gridAt(), before, 1));
}

} // namespace
} // namespace tarvel
