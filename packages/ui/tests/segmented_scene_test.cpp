/*
 * Checks how a segmented control and an app bar title fit their width and which colours a
 * selection gets. The scale formula is tested first as a plain function, then the same function
 * predicts the title's font size in a loaded scene. The segmented control takes its selection from
 * a value and reports taps through a signal without changing that value. Fill colours are read
 * from the items and compared with the theme's own colours and with fixed results.
 */
#include "controls/layout_fit.h"
#include "qml/theme.h"
#include "theme/theme_mode.h"
#include "ui_test_support/qml_scene.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tarvel;
using tarvel::test::QmlScene;

TEST(FittedTitleScaleTest, ShrinksToFitWithinItsFloor) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double available, needed, scale;
    };
    // Between the floor and full size the ratio is reduced by a further 2%: 300 / 310 is 0.9677,
    // times 0.98 gives 0.9484. For 300 / 400 that would be 0.735, so the floor of 0.75 applies.
    // Text that already fits, and widths that are infinite, not a number, zero or negative, all
    // give 1.
    for (const Case c : {Case{300, 400, 0.75}, Case{300, 310, 300.0 / 310 * 0.98}, Case{300, 300, 1},
                         Case{300, 120, 1}, Case{inf, 400, 1}, Case{nan, 400, 1}, Case{300, nan, 1},
                         Case{0, 400, 1}, Case{-5, 400, 1}, Case{300, 0, 1}, Case{300, -1, 1}}) {
        EXPECT_DOUBLE_EQ(fittedTitleScale(c.available, 0.75, c.needed), c.scale) << c.available << " / " << c.needed;
    }
    EXPECT_NEAR(fittedTitleScale(300, 0.75, 310), 0.9484, 0.0001);
}

namespace {

// One option is a SegOption object and two are plain JavaScript objects, so both forms are
// covered. The handler records the taps and leaves "value" alone, and the right anchor gives the
// shrinking test a fixed edge.
const QByteArray kSegmented = R"(
import QtQuick
import Tarvel.Ui
Item {
    property alias control: control
    property var reported: []
    SegOption { id: rule; value: "rule"; label: "Rule" }
    PremiumSegmented {
        id: control
        objectName: "control"
        anchors.right: parent.right
        options: [rule, { value: "global", label: "Global" }, { value: "direct", label: "Direct" }]
        value: "global"
        onActivated: (value) => reported.push(value)
    }
}
)";

// An unselected segment has a fill with an alpha of 0, so the tests read the selection from this
// colour.
QColor fillOf(QmlScene& scene, int index) {
    return scene.item(QStringLiteral("segment-fill-%1").arg(index))->property("color").value<QColor>();
}

QVariantList reported(QmlScene& scene) {
    return scene.root()->property("reported").toList();
}

} // namespace

TEST(PremiumSegmentedTest, TheSelectedSegmentIsFilledAndEveryTapReports) {
    QmlScene scene(QSize(600, 100));
    ASSERT_TRUE(scene.loadQml(kSegmented)) << scene.lastErrors().toStdString();
    scene.stepAnimations(200);
    EXPECT_EQ(fillOf(scene, 0).alpha(), 0);
    // Dark built-in theme: primary at 0.24 over the card.
    EXPECT_EQ(fillOf(scene, 1).alpha(), 255);
    EXPECT_EQ(fillOf(scene, 2).alpha(), 0);
    const QColor selectedFill = fillOf(scene, 1);
    // A pixel inside the segment, left of its label, shows that fill.
    QQuickItem* segment = scene.item(QStringLiteral("segment-1"));
    (void)scene.grab();
    // The point is 10 pixels into the segment and halfway down, and is mapped to the scene because
    // the control stands at the right edge. Using rgb() leaves alpha out of the comparison.
    EXPECT_EQ(scene.pixel(segment->mapToScene(QPointF(10, segment->height() / 2)).toPoint()).rgb(), selectedFill.rgb());

    scene.click(QStringLiteral("segment-1"));
    scene.click(QStringLiteral("segment-2"));
    // The first tap hits the segment that is already selected and is reported all the same, in the
    // order of the taps.
    EXPECT_EQ(reported(scene), (QVariantList{QStringLiteral("global"), QStringLiteral("direct")}));
    // The control does not move the selection itself.
    scene.stepAnimations(200);
    EXPECT_EQ(fillOf(scene, 2).alpha(), 0);
    EXPECT_EQ(fillOf(scene, 1), selectedFill);
}

TEST(PremiumSegmentedTest, TheSelectedFillIsTheAccentOverTheCardAtTheThemesAlpha) {
    struct Case {
        bool dark;
        double alpha;
        // The expected fill is already blended and opaque. Red in the dark theme: E5 is 229 and
        // the card's 1A is 26, so 229 * 0.24 + 26 * 0.76 = 74.7, rounded to 75 or 4B.
        QRgb fill;
    };
    // The built-in palette's values: its primary over its card in each theme.
    for (const Case c : {Case{true, 0.24, 0xFF4B3B2B}, Case{false, 0.18, 0xFFFAF0E5}}) {
        SCOPED_TRACE(c.dark ? "dark" : "light");
        QmlScene scene(QSize(600, 100));
        if (!c.dark) {
            scene.themeInputs().setThemeMode(ThemeMode::light);
        }
        ASSERT_TRUE(scene.loadQml(kSegmented)) << scene.lastErrors().toStdString();
        // The theme's change first, then the fill's own.
        scene.stepAnimations(250);
        scene.stepAnimations(250);
        Theme* theme = Theme::of(scene.engine());
        const QColor accent = theme->scheme().value(QStringLiteral("primary")).value<QColor>();
        const QColor card = theme->surfaces().value(QStringLiteral("card")).value<QColor>();
        const QColor fill = fillOf(scene, 1);
        EXPECT_EQ(fill.rgba(), c.fill);
        const auto blend = [&](int a, int b) { return a * c.alpha + b * (1 - c.alpha); };
        // Rounding to a whole channel value can be off by up to 0.5; the extra 0.01 is for
        // floating point.
        EXPECT_NEAR(fill.red(), blend(accent.red(), card.red()), 0.51);
        EXPECT_NEAR(fill.green(), blend(accent.green(), card.green()), 0.51);
        EXPECT_NEAR(fill.blue(), blend(accent.blue(), card.blue()), 0.51);
        // A Rectangle's border is an object of its own, so it is fetched first and its colour is
        // read from that.
        const QColor border =
            scene.item(QStringLiteral("segment-fill-1"))->property("border").value<QObject*>()->property("color").value<QColor>();
        EXPECT_EQ(border.rgb(), accent.rgb());
        EXPECT_NEAR(border.alphaF(), 0.34, 0.5 / 255);
    }
}

TEST(PremiumSegmentedTest, AValueMatchingNoOptionSelectsNothing) {
    QmlScene scene(QSize(600, 100));
    ASSERT_TRUE(scene.loadQml(kSegmented)) << scene.lastErrors().toStdString();
    QObject* control = scene.object(QStringLiteral("control"));
    const QSizeF before(control->property("implicitWidth").toDouble(), control->property("implicitHeight").toDouble());
    // Matches none of the three options, so each fill must become transparent, including the one
    // selected before.
    control->setProperty("value", QStringLiteral("tun"));
    scene.stepAnimations(200);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fillOf(scene, i).alpha(), 0) << i;
    }
    // The transparent border keeps the size when the selection goes.
    EXPECT_EQ(QSizeF(control->property("implicitWidth").toDouble(), control->property("implicitHeight").toDouble()),
              before);
}

TEST(PremiumSegmentedTest, AnAccentColoursTheSelection) {
    QmlScene scene(QSize(600, 100));
    ASSERT_TRUE(scene.loadQml(kSegmented)) << scene.lastErrors().toStdString();
    const QColor themed = fillOf(scene, 1);
    scene.object(QStringLiteral("control"))->setProperty("accent", QColor(0xFF, 0x00, 0x00));
    scene.stepAnimations(200);
    const QColor red = fillOf(scene, 1);
    EXPECT_NE(red, themed);
    // Pure red at 0.24 over the dark card gives about 81 red and 18 green, 63 apart. In the themed
    // fill 4B3B2B they are just 16 apart, so a margin of 40 separates the two.
    EXPECT_GT(red.red(), red.green() + 40);
}

TEST(PremiumSegmentedTest, TooWideItShrinksAsAWholeAtTheRightAndNeverGrows) {
    QmlScene scene(QSize(600, 100));
    ASSERT_TRUE(scene.loadQml(kSegmented)) << scene.lastErrors().toStdString();
    auto* control = scene.item(QStringLiteral("control"));
    QQuickItem* track = scene.item(QStringLiteral("premium-segmented-track"));
    const double natural = control->implicitWidth();
    ASSERT_GT(natural, 150);

    // Half the natural width gives a scale of exactly 0.5. Unlike the title, the control has no
    // floor at 0.75.
    control->setWidth(natural / 2);
    scene.settle();
    EXPECT_DOUBLE_EQ(track->scale(), 0.5);
    // The track's own width ignores its scale, so the rectangle is mapped to the scene to get the
    // size that is really shown.
    const QRectF shown = track->mapRectToScene(QRectF(0, 0, track->width(), track->height()));
    EXPECT_NEAR(shown.width(), natural / 2, 0.5);
    EXPECT_NEAR(shown.right(), control->mapToScene(QPointF(control->width(), 0)).x(), 0.5);
    // The labels are shrunk with it, not cut.
    for (QQuickItem* label : track->findChildren<QQuickItem*>()) {
        // Items without a "truncated" property, such as plain rectangles, give an invalid value
        // and are skipped.
        if (label->property("truncated").isValid()) {
            EXPECT_FALSE(label->property("truncated").toBool());
        }
    }

    control->setWidth(natural * 2);
    scene.settle();
    // Twice the natural width gives 1 and not 2, and also shows that an earlier shrink is undone.
    EXPECT_DOUBLE_EQ(track->scale(), 1);
}

TEST(FittedAppBarTitleTest, ALongTitleShrinksToItsFloorThenIsCut) {
    QmlScene scene(QSize(600, 100));
    ASSERT_TRUE(scene.loadQml(R"(
import QtQuick
import Tarvel.Ui
Item {
    FittedAppBarTitle { objectName: "bar"; width: 300; title: "Excluded applications" }
}
)")) << scene.lastErrors().toStdString();
    QQuickItem* bar = scene.item(QStringLiteral("bar"));
    QQuickItem* label = scene.item(QStringLiteral("fitted-title"));
    const double needed = bar->property("needed").toDouble();
    ASSERT_GT(needed, 0);
    struct Case {
        double width;
    };
    // The three widths cover the three outcomes. Twice the needed width keeps 22 pixels; 0.9 of it
    // scales by 0.882 to 19.4, rounded to 19; half of it stops at the floor of 0.75, where 16.5
    // rounds to 17.
    for (const Case c : {Case{needed * 2}, Case{needed * 0.9}, Case{needed * 0.5}}) {
        bar->setWidth(c.width);
        scene.settle();
        const double scale = fittedTitleScale(c.width, 0.75, needed);
        EXPECT_EQ(label->property("font").value<QFont>().pixelSize(), std::lround(22 * scale)) << c.width;
        // The title is cut just when even the floor size is too wide, so at 0.9 it is smaller but
        // whole and at 0.5 it is cut.
        EXPECT_EQ(label->property("truncated").toBool(), c.width < needed * 0.75) << c.width;
    }
}
