/*
 * Checks the recolouring of the mascot drawing from the SVG text up to the screen. The first two
 * tests need no scene: one substitutes colours in a small SVG, renders the result and reads pixels
 * back, the other compares colour parsing and lookup value by value. The other two load
 * BrandMascot items through QML, where the expected colours come from the theme instead of
 * kColors. kDrawing and kColors belong together, so a stripe, its source colour and its expected
 * pixel have to change at the same time.
 */
#include "controls/brand_mascot_item.h"
#include "controls/mascot_color_mapper.h"
#include "ui_test_support/qml_scene.h"

#include <QPainter>
#include <QSvgRenderer>
#include <gtest/gtest.h>

using namespace tarvel;
using tarvel::test::QmlScene;

namespace {

// Four different opaque colours, so a pixel shows which field replaced it. In field order they
// take the place of #444, #FDFDFC, #E3AA6C and rgb(246, 161, 177).
const MascotColors kColors{Color::fromArgb(0xFF102030), Color::fromArgb(0xFF405060), Color::fromArgb(0xFF708090),
                           Color::fromArgb(0xFFA0B0C0)};

// Five stripes, one per notation: the four source colours and a near miss that must stay.
const QByteArray kDrawing = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 50 10" width="50" height="10">
  <defs>
    <style>.nose { fill: rgb(246, 161, 177) }</style>
    <linearGradient id="g"><stop offset="0" stop-color="#E3AA6C"/><stop offset="1" style="stop-color:#e3aa6c"/></linearGradient>
  </defs>
  <rect x="0" y="0" width="10" height="10" fill="#444"/>
  <rect x="10" y="0" width="10" height="10" style="fill:#FDFDFC;stroke:none"/>
  <rect x="20" y="0" width="10" height="10" fill="url(#g)"/>
  <rect x="30" y="0" width="10" height="10" class="nose"/>
  <rect x="40" y="0" width="10" height="10" fill='#E5AB6F' stroke="white"/>
</svg>)svg";

// Samples row 5, half the height. The stripes are 10 units wide, so x values of 5, 15, 25 and so
// on hit a stripe's middle, away from its edges.
QRgb renderedAt(const QByteArray& svg, int x) {
    QImage image(50, 10, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QSvgRenderer(svg).render(&painter, QRectF(0, 0, 50, 10));
    painter.end();
    // Forces full alpha to match the opaque literals; a spot left undrawn would read as
    // 0xFF000000, which no expectation uses.
    return image.pixel(x, 5) | 0xFF000000u;
}

} // namespace

TEST(BrandMascotTest, SourceColoursAreReplacedInEveryNotationAndOthersStay) {
    const QByteArray out = BrandMascotColorMapper(kColors).substitute(kDrawing);
    EXPECT_EQ(renderedAt(out, 5), 0xFF102030u);
    EXPECT_EQ(renderedAt(out, 15), 0xFF405060u);
    // x 25 is halfway along the gradient, so both stops must be replaced, the upper-case attribute
    // and the lower-case style. With just one done the pixel would be a blend.
    EXPECT_EQ(renderedAt(out, 25), 0xFF708090u);
    EXPECT_EQ(renderedAt(out, 35), 0xFFA0B0C0u);
    // Close to the spot colour, but not it: drawn as it is, and so is the named stroke.
    EXPECT_EQ(renderedAt(out, 45), 0xFFE5AB6Fu);
    EXPECT_TRUE(out.contains("fill='#E5AB6F' stroke=\"white\""));
    EXPECT_TRUE(out.contains("url(#g)"));
}

TEST(BrandMascotTest, ColoursAreComparedOnRedGreenAndBlue) {
    struct Case {
        const char* value;
        std::optional<QRgb> parsed;
    };
    // The alpha of rgba() is dropped, and 50% of 255 is 127.5, which becomes 128 or 0x80.
    for (const Case c : {Case{"#444", 0xFF444444}, Case{" #FdFdFc ", 0xFFFDFDFC}, Case{"rgb(227,170,108)", 0xFFE3AA6C},
                         Case{"rgba(246, 161, 177, 0.5)", 0xFFF6A1B1}, Case{"rgb(100%, 0%, 50%)", 0xFFFF0080},
                         Case{"white", 0xFFFFFFFF}, Case{"none", std::nullopt}, Case{"currentColor", std::nullopt},
                         Case{"url(#g)", std::nullopt}, Case{"#12345", std::nullopt}, Case{"transparent", std::nullopt}}) {
        const auto parsed = parseSvgColor(QString::fromLatin1(c.value));
        // Stops on a mismatch, so c.parsed holds a value when it is dereferenced below.
        ASSERT_EQ(parsed.has_value(), c.parsed.has_value()) << c.value;
        if (parsed) {
            EXPECT_EQ(parsed->rgba(), *c.parsed) << c.value;
        }
    }
    const BrandMascotColorMapper mapper(kColors);
    // A half-transparent nose is still the nose.
    EXPECT_EQ(mapper.replacementFor(QStringLiteral("rgba(246,161,177,0.5)"))->rgba(), 0xFFA0B0C0u);
    EXPECT_FALSE(mapper.replacementFor(QStringLiteral("#E5AB6F")).has_value());
}

TEST(BrandMascotTest, TheMascotDrawsInTheThemesColours) {
    QmlScene scene(QSize(240, 240));
    ASSERT_TRUE(scene.loadQml(R"(
import QtQuick
import Tarvel.Ui
Rectangle {
    color: "black"
    BrandMascot { objectName: "mascot"; asset: "assets/brand/logo-mark.svg"; width: 240 }
    BrandMascot { objectName: "happy"; asset: "assets/brand/logo-mark-happy.svg"; width: 10; y: 230 }
}
)")) << scene.lastErrors().toStdString();
    auto* mascot = qobject_cast<BrandMascotItem*>(scene.item(QStringLiteral("mascot")));
    ASSERT_TRUE(mascot);
    EXPECT_TRUE(mascot->ready());
    // This one stands at y 230, below the large mascot's 224, so it covers neither sampled point.
    EXPECT_TRUE(qobject_cast<BrandMascotItem*>(scene.item(QStringLiteral("happy")))->ready());
    // The drawing is 120 x 112: the height follows the width.
    EXPECT_DOUBLE_EQ(mascot->height(), 224);
    QObject* theme = scene.engine().singletonInstance<QObject*>(qmlTypeId("Tarvel.Ui", 1, 0, "Theme"));
    const QVariantMap colors = theme->property("mascot").toMap();
    // A point of the coat (the cheek) and of the nose.
    EXPECT_EQ(scene.pixel({190, 160}).rgb(), colors.value(QStringLiteral("coat")).value<QColor>().rgb());
    // At width 240 the drawing is doubled, so this is its point (60, 78).
    EXPECT_EQ(scene.pixel({120, 156}).rgb(), colors.value(QStringLiteral("nose")).value<QColor>().rgb());
}

TEST(BrandMascotTest, AMissingAssetDrawsNothing) {
    QmlScene scene(QSize(100, 100));
    ASSERT_TRUE(scene.loadQml(R"(
import QtQuick
import Tarvel.Ui
BrandMascot { objectName: "mascot"; asset: "assets/brand/none.svg"; width: 50 }
)")) << scene.lastErrors().toStdString();
    auto* mascot = qobject_cast<BrandMascotItem*>(scene.root());
    ASSERT_TRUE(mascot);
    EXPECT_FALSE(mascot->ready());
    EXPECT_EQ(mascot->implicitHeight(), 0);
}
