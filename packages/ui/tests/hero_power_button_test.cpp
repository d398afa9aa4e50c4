/*
 * Drives the hero power button and the disc it paints through small QML scenes and checks what
 * comes out: properties, the disc's getters, tap counts and grabbed pixels. A test builds QML
 * text, loads it into a QmlScene, finds items by objectName, then changes a property or moves the
 * pointer and steps the animations by a chosen number of milliseconds before it reads the result.
 * Radius, ring and stroke arithmetic is also checked directly, without a scene. The later tests
 * cover how the disc keeps its painted layers between frames and whether those still match a
 * freshly made disc.
 */
#include "controls/hero_power_disc.h"
#include "paint/neumorphic_disc.h"
#include "ui_test_support/qml_scene.h"

#include <QFont>
#include <QMetaEnum>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

using namespace tarvel;
using tarvel::test::QmlScene;

namespace {

// Both arguments are pasted into the QML unquoted, as expressions, so they must be QML enum names
// such as Hero.Idle. The 160 square sits at (20, 40), which puts its centre at (80, 80) in its own
// coordinates and (100, 120) in the root's.
QByteArray heroScene(const char* state, const char* placement = "Hero.Below") {
    return QByteArray(R"(
import QtQuick
import Tarvel.Ui
Item {
    property int taps: 0
    HeroPowerButton {
        objectName: "hero"
        x: 20; y: 40
        size: 160
        heroState: )") + state + R"(
        actionLabelPlacement: )" + placement + R"(
        actionLabel: "Connect"
        onTapped: parent.taps++
    }
}
)";
}

// The pointer comes in from a corner, so that the button sees it enter.
void hoverHero(QmlScene& scene) {
    QTest::mouseMove(&scene.window(), QPoint(1, 1));
    scene.hover(QStringLiteral("hero-hit"));
}

// Gives null when the item is missing or is not a HeroPowerDisc, so a test that uses the pointer
// for long asserts on it first.
HeroPowerDisc* discOf(QmlScene& scene) {
    return qobject_cast<HeroPowerDisc*>(scene.item(QStringLiteral("hero-disc")));
}

// Looks the disc up on each call and uses it unchecked, so the scene must have loaded before.
double levelOf(QmlScene& scene) {
    return discOf(scene)->level();
}


} // namespace

TEST(HeroPowerButtonTest, CreatedConnectedShowsTheFullRingAtOnce) {
    QmlScene scene(QSize(300, 300));
    ASSERT_TRUE(scene.loadQml(heroScene("Hero.Connected"))) << scene.lastErrors().toStdString();
    HeroPowerDisc* disc = discOf(scene);
    ASSERT_TRUE(disc);
    EXPECT_DOUBLE_EQ(disc->level(), 1.0);
    // A state given at creation is shown at its end level; only later changes of state animate.
    EXPECT_FALSE(disc->animating());
    const double r = disc->discRadius();
    // 0.47 x 160 = 75.2, which leaves 4.8 free on each side of the square. The ring then lies at
    // 0.70 x 75.2 = 52.64 from the centre.
    EXPECT_DOUBLE_EQ(r, 0.47 * 160);
    EXPECT_TRUE(disc->ringVisible());
    EXPECT_NEAR(disc->ringRadius(), 0.70 * r, 1e-9);
    EXPECT_NEAR(disc->ringAlpha(), 0.34, 1e-9);
    // The ring is drawn in the power colour over the face.
    const QPointF onRing = disc->mapToScene(QPointF(80 + 0.70 * r, 80));
    // Taken 0.15 of the radius, about 11 pixels, inside the ring, so it reads the bare face for
    // comparison.
    const QPointF inside = disc->mapToScene(QPointF(80 + 0.55 * r, 80));
    const QColor power = themeColor(scene, "brand", "power");
    const QColor ring = scene.pixel(onRing);
    const QColor face = scene.pixel(inside);
    // The ring is translucent, so it cannot match the power colour itself; it only has to be
    // nearer to it than the face is, judged on the green channel.
    EXPECT_LT(std::abs(ring.green() - power.green()), std::abs(face.green() - power.green()));
}

TEST(HeroPowerButtonTest, TheLevelMovesForTheDistanceOnItsCurve) {
    struct Step {
        // A bare enum key for keyToValue, not the dotted QML form that heroScene takes.
        const char* to;
        double target;
        int before; // last whole millisecond still short of the target
    };
    QmlScene scene(QSize(300, 300));
    ASSERT_TRUE(scene.loadQml(heroScene("Hero.Idle"))) << scene.lastErrors().toStdString();
    QObject* hero = scene.object(QStringLiteral("hero"));
    EXPECT_EQ(levelOf(scene), 0);
    EXPECT_FALSE(discOf(scene)->ringVisible());
    // idle -> connecting: 0.72 x 640 = 460.8 ms; connecting -> error: 0.37 x 640 = 236.8 ms;
    // error -> connected: 0.65 x 640 = 416 ms; connected -> idle: the full 640 ms.
    for (const Step s : {Step{"Connecting", 0.72, 460}, Step{"Error", 0.35, 236}, Step{"Connected", 1.0, 415},
                         Step{"Idle", 0.0, 639}}) {
        // Each pass starts where the last one ended, so the order of the steps is part of the
        // expected times: Error comes from Connecting, a distance of 0.72 - 0.35 = 0.37.
        // Reordering the list means working out every `before` again.
        const double from = levelOf(scene);
        hero->setProperty("heroState", QMetaEnum::fromType<Hero::State>().keyToValue(s.to));
        scene.stepAnimations(s.before / 2);
        const double middle = levelOf(scene);
        EXPECT_GT(std::abs(middle - from), 0) << s.to;
        // Half way through, the level must have left its start without covering the whole
        // distance, which rules out both a late start and a jump.
        EXPECT_LT(std::abs(middle - from), std::abs(s.target - from)) << s.to;
        // Subtracting the first half instead of halving again keeps the sum exact for odd times:
        // 415 is stepped as 207 + 208.
        scene.stepAnimations(s.before - s.before / 2);
        EXPECT_NE(levelOf(scene), s.target) << s.to;
        // One more millisecond crosses the computed end, for example 460 to 461 against 460.8, and
        // the level must then be exactly the target.
        scene.stepAnimations(1);
        EXPECT_DOUBLE_EQ(levelOf(scene), s.target) << s.to;
    }
}

TEST(HeroPowerButtonTest, NoRingAtOrBelowAFewHundredths) {
    // The limit is exclusive: a level of exactly 0.05 still has no ring.
    EXPECT_FALSE(heroRingFor(0, 100).visible);
    EXPECT_FALSE(heroRingFor(0.05, 100).visible);
    EXPECT_TRUE(heroRingFor(0.0501, 100).visible);
    // With a disc radius of 100 the lengths read as percentages of it. At 0.72 the ring is a
    // little smaller and fainter than at level 1: 67.76 against 70 for the radius, 0.2784 against
    // 0.34 for the alpha.
    const HeroRing connecting = heroRingFor(0.72, 100);
    EXPECT_NEAR(connecting.radius, 67.76, 1e-9);
    EXPECT_NEAR(connecting.width, 5.32, 1e-9);
    EXPECT_NEAR(connecting.alpha, 0.2784, 1e-9);

    // Falling from error to idle, the ring goes once the level passes 0.05.
    QmlScene scene(QSize(300, 300));
    ASSERT_TRUE(scene.loadQml(heroScene("Hero.Error"))) << scene.lastErrors().toStdString();
    scene.object(QStringLiteral("hero"))->setProperty("heroState", static_cast<int>(Hero::Idle));
    bool sawRing = false;
    // Thirty steps of 8 ms make 240 ms, just past the 0.35 x 640 = 224 ms that the fall to idle
    // takes.
    for (int t = 0; t < 240; t += 8) {
        scene.stepAnimations(8);
        const bool visible = discOf(scene)->ringVisible();
        // Compared with the level of the same step, so the check does not depend on the shape of
        // the curve.
        EXPECT_EQ(visible, levelOf(scene) > 0.05);
        sawRing = sawRing || visible;
    }
    // Without this the loop would also pass if the ring had never been shown.
    EXPECT_TRUE(sawRing);
    EXPECT_FALSE(discOf(scene)->ringVisible());
}

TEST(HeroPowerButtonTest, TheLabelShowsWhileHoveringIdleOrConnected) {
    struct Case {
        const char* state;
        bool shown;
    };
    for (const Case c : {Case{"Hero.Idle", true}, Case{"Hero.Connecting", false}, Case{"Hero.Connected", true},
                         Case{"Hero.Error", false}}) {
        // A new scene per state, so the pointer has not touched the button when the label is first
        // checked.
        QmlScene scene(QSize(300, 300));
        ASSERT_TRUE(scene.loadQml(heroScene(c.state))) << scene.lastErrors().toStdString();
        QQuickItem* label = scene.item(QStringLiteral("hero-label"));
        EXPECT_FALSE(label->isVisible()) << c.state;
        hoverHero(scene);
        EXPECT_EQ(label->isVisible(), c.shown) << c.state;
        if (std::string(c.state) == "Hero.Connected") {
            scene.stepAnimations(200);
            EXPECT_EQ(label->property("color").value<QColor>(), themeColor(scene, "scheme", "primary"));
        }
        if (std::string(c.state) == "Hero.Idle") {
            EXPECT_EQ(label->property("color").value<QColor>(), themeColor(scene, "scheme", "primary"));
        }
    }
}

TEST(HeroPowerButtonTest, PlacedAboveTheLabelLeavesTheBandBelowReserved) {
    QmlScene scene(QSize(300, 300));
    ASSERT_TRUE(scene.loadQml(heroScene("Hero.Idle", "Hero.Above"))) << scene.lastErrors().toStdString();
    QQuickItem* hero = scene.item(QStringLiteral("hero"));
    QQuickItem* label = scene.item(QStringLiteral("hero-label"));
    const double band = hero->property("bandHeight").toDouble();
    // 16.1 for the line of text plus 4 gives a band of 20.1, so the implicit height is 180.1.
    EXPECT_NEAR(band, 14 * 1.15 + 4, 1e-9);
    EXPECT_DOUBLE_EQ(hero->implicitHeight(), 160 + band);
    hoverHero(scene);
    ASSERT_TRUE(label->isVisible());
    // Negative because the label stands above the button's own origin, while the band stays
    // counted in the height below.
    EXPECT_DOUBLE_EQ(label->y(), -band);
    EXPECT_EQ(label->property("verticalAlignment").toInt(), Qt::AlignBottom);
    // Same height as before the hover: showing the label must not move what is laid out around the
    // button.
    EXPECT_DOUBLE_EQ(hero->implicitHeight(), 160 + band);
    // Drawn outside the button (at 40 - band), not clipped away.
    EXPECT_FALSE(hero->clip());
    scene.click(QStringLiteral("hero-hit"));
    // The whole square is the hit area, the corners outside the disc too.
    scene.click(scene.item(QStringLiteral("hero-hit")), QPointF(3, 3));
    EXPECT_EQ(scene.root()->property("taps").toInt(), 2);
}

TEST(HeroPowerButtonTest, APressSpreadsARippleFromWhereItLandedAndKeepsItInTheCircle) {
    QmlScene scene(QSize(300, 300));
    ASSERT_TRUE(scene.loadQml(heroScene("Hero.Idle"))) << scene.lastErrors().toStdString();
    QQuickItem* hit = scene.item(QStringLiteral("hero-hit"));
    QQuickItem* ripple = scene.item(QStringLiteral("hero-ripple"));
    ASSERT_TRUE(hit && ripple);
    // In the square's coordinates: the press left of the centre, a point right of the centre
    // still inside the circle, and a corner outside it.
    const QPointF landed(40, 80);
    // 60 from the centre, inside the disc's radius of 75.2, and 100 from the press. The corner
    // point is about 107 from the centre, well outside.
    const QPointF far(140, 80);
    const QPointF corner(4, 4);
    // One mapping for both the pointer and the pixels, so a press and its sample hit the same
    // spot.
    const auto at = [&](QPointF p) { return hit->mapToScene(p).toPoint(); };
    // The pointer rests on the spot before the first picture is taken, so that picture already has
    // the hover look and later differences come from the ripple alone.
    QTest::mouseMove(&scene.window(), at(landed));
    scene.stepAnimations(200);
    const QImage before = scene.grab();

    QTest::mousePress(&scene.window(), Qt::LeftButton, {}, at(landed));
    EXPECT_EQ(ripple->property("center").toPointF(), landed);
    scene.stepAnimations(40);
    const double full = ripple->property("fullRadius").toDouble();
    // The press is 40 from the centre and half the square is 80, so a ripple of 120 reaches the
    // far edge of the circle from where it started.
    EXPECT_NEAR(full, 40 + 80, 1e-9);
    const double early = ripple->property("radius").toDouble();
    EXPECT_GT(early, 0);
    // Below 100 the ripple has not reached `far`, which the pixel check after it relies on.
    EXPECT_LT(early, 100);
    QImage spreading = scene.grab();
    EXPECT_NE(spreading.pixel(at(landed)), before.pixel(at(landed)));
    EXPECT_EQ(spreading.pixel(at(far)), before.pixel(at(far))) << "not there yet";

    scene.stepAnimations(300);
    EXPECT_DOUBLE_EQ(ripple->property("radius").toDouble(), full);
    const QImage covered = scene.grab();
    EXPECT_NE(covered.pixel(at(far)), before.pixel(at(far)));
    EXPECT_EQ(covered.pixel(at(corner)), before.pixel(at(corner))) << "clipped to the circle";
    // The wash is the accent at 0.14 over what was there.
    const QColor under = QColor::fromRgb(before.pixel(at(landed)));
    const QColor shown = QColor::fromRgb(covered.pixel(at(landed)));
    const QColor accent = themeColor(scene, "scheme", "primary");
    // A blend of 0.14 moves each channel that share of the way to the accent: 50 under an accent
    // of 150 would become 64. The tolerance of 1.5 takes up rounding to whole colour values.
    EXPECT_NEAR(shown.red(), under.red() + 0.14 * (accent.red() - under.red()), 1.5);
    EXPECT_NEAR(shown.green(), under.green() + 0.14 * (accent.green() - under.green()), 1.5);

    // Released, it fades and leaves the disc as it was.
    QTest::mouseRelease(&scene.window(), Qt::LeftButton, {}, at(landed));
    scene.stepAnimations(300);
    EXPECT_DOUBLE_EQ(ripple->opacity(), 0);
    // The pointer has not left, so the picture to return to is the hovered one taken before the
    // press.
    EXPECT_EQ(scene.grab().pixel(at(far)), before.pixel(at(far)));
    EXPECT_EQ(scene.root()->property("taps").toInt(), 1);
}

TEST(HeroPowerButtonTest, TheLabelsLetterSpacingFollowsTheScale) {
    QmlScene scene(QSize(400, 400));
    ASSERT_TRUE(scene.loadQml(heroScene("Hero.Idle"))) << scene.lastErrors().toStdString();
    QQuickItem* label = scene.item(QStringLiteral("hero-label"));
    // Qt keeps a spacing in 64ths of a pixel.
    EXPECT_NEAR(label->property("font").value<QFont>().letterSpacing(), 0.3, 1.0 / 64);
    // 0.3 x 1.5 = 0.45, which must reach the font through the theme without the scene being loaded
    // again.
    scene.themeInputs().setUiScale(1.5);
    scene.settle();
    EXPECT_NEAR(label->property("font").value<QFont>().letterSpacing(), 0.45, 1.0 / 64);
}

TEST(NeumorphicDiscTest, StrokesKeepTheirFloorAtATinySize) {
    for (const bool dark : {true, false}) {
        // At 10 both themes end on the same floors; at 200 the strokes are above them and differ
        // by theme.
        const DiscStrokes tiny = discStrokesFor(10, dark);
        EXPECT_DOUBLE_EQ(tiny.rim, 1.5);
        EXPECT_DOUBLE_EQ(tiny.arc, 1.0);
        const DiscStrokes large = discStrokesFor(200, dark);
        EXPECT_DOUBLE_EQ(large.rim, dark ? 4.4 : 4.8);
        EXPECT_DOUBLE_EQ(large.arc, dark ? 2.0 : 2.4);
    }
    // A tiny disc still paints (and its rim shows) without tripping over a zero blur.
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    // White, so that anything painted at the centre can be told from an untouched image.
    image.fill(Qt::white);
    QPainter painter(&image);
    const NeumorphicDiscStyle style = NeumorphicDiscStyle::fromSurfaces(
        Color::fromArgb(0xFF0C0B0A), Color::fromArgb(0xFF1A1816), Color::fromArgb(0xFF24211E), true);
    paintNeumorphicDisc(painter, QPointF(12, 12), Color::fromArgb(0xFF7FC9A0), true, true, style, 5);
    // Ends the painting before the image is read.
    painter.end();
    EXPECT_NE(image.pixel(12, 12), qRgb(255, 255, 255));
}

TEST(NeumorphicDiscTest, TheShadowLayerIsBlurredOnceForManyFrames) {
    QmlScene scene(QSize(300, 300));
    ASSERT_TRUE(scene.loadQml(heroScene("Hero.Idle"))) << scene.lastErrors().toStdString();
    (void)scene.grab();
    HeroPowerDisc* disc = discOf(scene);
    const int first = disc->shadowRenders();
    EXPECT_EQ(first, 1);
    scene.object(QStringLiteral("hero"))->setProperty("heroState", static_cast<int>(Hero::Connected));
    for (int i = 0; i < 10; ++i) {
        // Ten steps of 64 ms cover the full 640 ms from idle to connected, with a frame drawn at
        // each level on the way.
        scene.stepAnimations(64);
        (void)scene.grab();
    }
    EXPECT_EQ(disc->shadowRenders(), first);
    // A theme change asks for a new layer.
    scene.themeInputs().setThemeMode(ThemeMode::light);
    scene.stepAnimations(250);
    (void)scene.grab();
    // Only more than before, not an exact count, so several frames may each renew the layer while
    // the theme changes.
    EXPECT_GT(disc->shadowRenders(), first);
}

TEST(NeumorphicDiscTest, AnIdleDiscMatchesItsReferencePerTheme) {
    for (const bool dark : {true, false}) {
        QmlScene scene(QSize(120, 120));
        if (!dark) {
            scene.themeInputs().setThemeMode(ThemeMode::light);
        }
        ASSERT_TRUE(scene.loadQml(R"(
import QtQuick
import Tarvel.Ui
Rectangle {
    color: Theme.canvas
    HeroPowerButton { x: 10; y: 10; size: 100; heroState: Hero.Idle }
}
)")) << scene.lastErrors().toStdString();
        // Gives a theme change time to finish, so that the picture compared is a settled one.
        scene.stepAnimations(300);
        QString why;
        const QString path = QStringLiteral(TARVEL_UI_SOURCE_DIR "/tests/fixtures/hero_idle_%1.png")
                                 .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        // On a mismatch `why` is filled in and becomes the failure message.
        EXPECT_TRUE(tarvel::test::matchesReference(scene.grab(), path, &why)) << why.toStdString();
    }
}

namespace {

// A bare disc over a plain canvas, with every input it paints from given here.
struct DiscInputs {
    // Each field here has to be written by both discScene and setInputs; one left out of either
    // would make the kept and the fresh disc paint from different inputs.
    Hero::State state = Hero::Idle;
    bool hovering = false;
    bool dark = true;
    QColor card{0x1a, 0x18, 0x16};
    // The disc stands at (10, 10) in a window of 160, so a size above 150 would be cut off.
    int size = 100;
};

// The first two calls fill %1, in both places, and %2; the last one fills %3 to %5 together. The
// order of the arguments must therefore follow the numbers.
QByteArray discScene(const DiscInputs& in) {
    return QStringLiteral(R"(
import QtQuick
import Tarvel.Ui
Rectangle {
    color: "#0c0b0a"
    HeroPowerDisc {
        objectName: "disc"
        x: 10; y: 10
        width: %1; height: %1
        heroState: %2
        hovering: %3
        dark: %4
        accent: "#7fc9a0"
        background: "#0c0b0a"
        card: "%5"
        raised: "#24211e"
    }
}
)")
        .arg(in.size)
        .arg(static_cast<int>(in.state))
        .arg(in.hovering ? "true" : "false", in.dark ? "true" : "false", in.card.name())
        .toUtf8();
}

void setInputs(QObject* disc, const DiscInputs& in) {
    disc->setProperty("heroState", static_cast<int>(in.state));
    disc->setProperty("hovering", in.hovering);
    disc->setProperty("dark", in.dark);
    disc->setProperty("card", in.card);
    disc->setProperty("width", in.size);
    disc->setProperty("height", in.size);
}

} // namespace

// A disc keeps its body between paints; after each change of input it shows exactly what a disc
// made with the new inputs shows.
TEST(NeumorphicDiscTest, AKeptDiscShowsWhatAFreshOneShowsAfterEachChange) {
    struct Change {
        const char* what;
        // Edits the inputs reached so far, so the changes add up: by "light" the disc is
        // connected, not hovered and has the other card colour.
        std::function<void(DiscInputs&)> apply;
    };
    const Change changes[] = {
        {"hovered", [](DiscInputs& in) { in.hovering = true; }},
        {"connected while hovered", [](DiscInputs& in) { in.state = Hero::Connected; }},
        {"left", [](DiscInputs& in) { in.hovering = false; }},
        // The shadow stays the same; only the face's colours move.
        {"another card colour", [](DiscInputs& in) { in.card = QColor(0x30, 0x2c, 0x28); }},
        {"light", [](DiscInputs& in) { in.dark = false; }},
        {"larger", [](DiscInputs& in) { in.size = 140; }},
        {"idle", [](DiscInputs& in) { in.state = Hero::Idle; }},
    };
    DiscInputs now;
    QmlScene kept(QSize(160, 160));
    ASSERT_TRUE(kept.loadQml(discScene(now))) << kept.lastErrors().toStdString();
    (void)kept.grab();
    QObject* disc = kept.object(QStringLiteral("disc"));
    ASSERT_TRUE(disc);
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.apply(now);
        setInputs(disc, now);
        // Longer than the longest move of the level, 640 ms, so the kept disc has arrived where
        // the fresh one starts.
        kept.stepAnimations(700);
        QmlScene fresh(QSize(160, 160));
        ASSERT_TRUE(fresh.loadQml(discScene(now))) << fresh.lastErrors().toStdString();
        // Compares the whole pictures with no tolerance; a single stale pixel fails.
        EXPECT_TRUE(kept.grab() == fresh.grab());
    }
}
