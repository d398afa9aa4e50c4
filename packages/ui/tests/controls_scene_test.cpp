/*
 * Shows the library's controls in small QML scenes and checks how they look and react. Each test
 * loads its markup into a QmlScene, finds items by objectName, drives them with clicks, hovers or
 * property writes, and then reads properties, positions or pixels. Expected colours are taken from
 * the live theme. Layout, animations and delays need time or a frame, so settle, stepAnimations,
 * grab or spinUntil comes between an action and a result that depends on them. Two C++ helpers are
 * covered as well: awaiting a dialog's close, and calls made after a frame.
 */
#include "controls/controls_style.h"
#include "controls/dialog_wait.h"
#include "controls/still_shown.h"
#include "test_support/async.h"
#include "ui_test_support/qml_scene.h"

#include <QQuickItem>
#include <gtest/gtest.h>

using namespace tarvel;
using tarvel::test::QmlScene;

// AppSwitch keeps no state of its own: a click just reports the wanted value through
// changeCallback, and checked follows value once the caller sets it.
TEST(AppSwitchTest, ShowsTheCallersValueInThePowerOrIdleColour) {
    QmlScene scene(QSize(200, 100));
    ASSERT_TRUE(scene.loadQml(R"(
import QtQuick
import Tarvel.Ui
Item {
    property var asked: []
    AppSwitch {
        objectName: "switch"
        value: false
        changeCallback: (on) => { parent.asked.push(on); parent.asked = parent.asked }
    }
    AppSwitch { objectName: "locked"; y: 50; value: true }
}
)")) << scene.lastErrors().toStdString();
    QQuickItem* toggle = scene.item(QStringLiteral("switch"));
    const QColor idle = themeColor(scene, "conn", "idle");
    const QColor power = themeColor(scene, "brand", "power");
    // Finds the thumb by its inner objectName; findChild returns null if that name changes, and
    // the property read would then crash.
    auto thumbOf = [&](QQuickItem* item) {
        return item->findChild<QQuickItem*>(QStringLiteral("app-switch-thumb"))->property("color").value<QColor>();
    };
    auto trackOf = [&](QQuickItem* item) {
        return item->findChild<QQuickItem*>(QStringLiteral("app-switch-track"))->property("color").value<QColor>();
    };
    EXPECT_EQ(thumbOf(toggle), idle);
    QColor idleTrack = idle;
    idleTrack.setAlphaF(0.38f);
    // Rounding to an 8-bit alpha shifts the value by at most about 0.002, which the tolerance of
    // 0.005 allows.
    EXPECT_NEAR(trackOf(toggle).alphaF(), 0.38, 0.005);
    // rgb() leaves alpha out, so this compares the hue of the track with the idle colour apart
    // from its translucency.
    EXPECT_EQ(trackOf(toggle).rgb(), idle.rgb());

    scene.click(toggle);
    // The callback receives the value asked for, the opposite of the one shown, and exactly once.
    EXPECT_EQ(scene.root()->property("asked").toList(), QVariantList{true});
    // Nothing moves until the caller passes the new value.
    EXPECT_FALSE(toggle->property("checked").toBool());
    toggle->setProperty("value", true);
    scene.settle();
    EXPECT_TRUE(toggle->property("checked").toBool());
    EXPECT_EQ(thumbOf(toggle), power);

    // Without a callback: disabled, taps do nothing.
    QQuickItem* locked = scene.item(QStringLiteral("locked"));
    EXPECT_FALSE(locked->isEnabled());
    // The switch starts at true, so a tap that got through would turn it off.
    scene.click(locked);
    EXPECT_TRUE(locked->property("checked").toBool());
}

TEST(ButtonStylesTest, EachKindTakesItsThemeColours) {
    QmlScene scene(QSize(400, 300));
    ASSERT_TRUE(scene.loadQml(R"(
import QtQuick
import Tarvel.Ui
Column {
    property int removed: 0
    AppButton { objectName: "filled"; text: "Connect" }
    AppButton { objectName: "outlined"; kind: "outlined"; text: "Select" }
    AppButton { objectName: "off"; kind: "outlined"; text: "Select"; enabled: false }
    AppButton { objectName: "text"; kind: "text"; text: "Cancel" }
    DestructiveButton { objectName: "remove"; text: "Remove"; pressCallback: () => parent.removed++ }
    DestructiveButton { objectName: "inert"; text: "Remove" }
}
)")) << scene.lastErrors().toStdString();
    // Taken from the scene's own engine, because a QML singleton exists once per engine and the
    // controls are bound to that one.
    QObject* theme = scene.engine().singletonInstance<QObject*>(qmlTypeId("Tarvel.Ui", 1, 0, "Theme"));
    const QVariantMap buttons = theme->property("buttons").toMap();
    // Reads fill and ink as properties of the control, which avoids picking out pixels under text
    // or smoothed edges.
    auto fill = [&](const char* name) { return scene.item(QLatin1String(name))->property("fill").value<QColor>(); };
    auto ink = [&](const char* name) { return scene.item(QLatin1String(name))->property("ink").value<QColor>(); };
    EXPECT_EQ(fill("filled"), buttons.value(QStringLiteral("filledBackground")).value<QColor>());
    EXPECT_EQ(ink("filled"), buttons.value(QStringLiteral("filledForeground")).value<QColor>());
    EXPECT_EQ(ink("outlined"), buttons.value(QStringLiteral("outlinedForeground")).value<QColor>());
    // A disabled outlined button has an ink of its own in the theme.
    EXPECT_EQ(ink("off"), buttons.value(QStringLiteral("outlinedDisabledForeground")).value<QColor>());
    EXPECT_EQ(ink("text"), buttons.value(QStringLiteral("textForeground")).value<QColor>());
    EXPECT_EQ(fill("remove"), themeColor(scene, "scheme", "error"));
    EXPECT_EQ(ink("remove"), themeColor(scene, "scheme", "onError"));
    // Stadium: the corners are the background's, not the fill.
    QQuickItem* filled = scene.item(QStringLiteral("filled"));
    // scene.pixel takes scene coordinates, hence mapToScene. Six pixels in at half the height is
    // inside the rounded end and left of the text; (1, 1) lies outside the curve.
    const QRgb centre = scene.pixel(filled->mapToScene(QPointF(6, filled->height() / 2))).rgb();
    const QRgb corner = scene.pixel(filled->mapToScene(QPointF(1, 1))).rgb();
    EXPECT_EQ(centre, fill("filled").rgb());
    EXPECT_NE(corner, fill("filled").rgb());

    scene.click(QStringLiteral("remove"));
    scene.click(QStringLiteral("inert"));
    // Both destructive buttons were clicked but the count is 1: the one without a pressCallback is
    // disabled and adds nothing.
    EXPECT_EQ(scene.root()->property("removed").toInt(), 1);
    EXPECT_FALSE(scene.item(QStringLiteral("inert"))->isEnabled());
}

TEST(AppDialogTest, WidthStaysWithinTheLimitsAndACoroutineAwaitsTheClose) {
    QmlScene scene(QSize(900, 600));
    ASSERT_TRUE(scene.loadQml(R"(
import QtQuick
import Tarvel.Ui
Item {
    AppDialog {
        objectName: "narrow"
        title: "Remove?"
        contentItem: AppLabel { text: "Short" }
        buttons: AppButton { objectName: "confirm"; text: "Remove" }
    }
    AppDialog {
        objectName: "wide"
        contentItem: AppLabel { text: "x".repeat(400) }
    }
}
)")) << scene.lastErrors().toStdString();
    QObject* narrow = scene.object(QStringLiteral("narrow"));
    QObject* wide = scene.object(QStringLiteral("wide"));
    QMetaObject::invokeMethod(wide, "open");
    scene.stepAnimations(300);
    // 400 letters ask for more than the limit, so the width stops at 560; the scene is 900 wide
    // and does not restrict it further.
    EXPECT_DOUBLE_EQ(wide->property("width").toDouble(), 560);
    // Closed again so that it does not overlap the narrow dialog in the next part.
    QMetaObject::invokeMethod(wide, "close");
    scene.stepAnimations(300);

    // The call itself opens the dialog: no open() is invoked on narrow, and it is visible before
    // the result is awaited.
    auto closed = showDialogAndWait(narrow);
    scene.stepAnimations(300);
    ASSERT_TRUE(narrow->property("visible").toBool());
    // The short text would need less, so the lower limit of 280 applies.
    EXPECT_DOUBLE_EQ(narrow->property("width").toDouble(), 280);
    scene.themeInputs().setUiScale(1.3);
    scene.settle();
    // 280 * 1.3 = 364. The scale changes while the dialog is open, so the limits have to follow it
    // live.
    EXPECT_DOUBLE_EQ(narrow->property("width").toDouble(), 364);

    // The wait yields what outcome holds, so it must be set before the dialog closes.
    narrow->setProperty("outcome", QStringLiteral("remove"));
    QMetaObject::invokeMethod(narrow, "close");
    EXPECT_EQ(test::await(std::move(closed)), QVariant(QStringLiteral("remove")));
}

TEST(AppDialogTest, AWaitEndsWhenTheDialogGoesAway) {
    QObject* dialog = new QObject;
    // A plain object has no closed() signal: nothing to wait for.
    EXPECT_FALSE(test::await(showDialogAndWait(dialog)).isValid());
    // Deleted after the await, since the wait was given this pointer.
    delete dialog;

    QmlScene scene(QSize(400, 400));
    ASSERT_TRUE(scene.loadQml(R"(
import QtQuick
import Tarvel.Ui
Item { AppDialog { objectName: "dialog" } }
)")) << scene.lastErrors().toStdString();
    QObject* popup = scene.object(QStringLiteral("dialog"));
    auto waiting = showDialogAndWait(popup);
    // The dialog is destroyed while the wait is pending. The coroutine must then end with an
    // invalid QVariant; if it relied on closed() alone, the await below might not return.
    delete popup;
    EXPECT_FALSE(test::await(std::move(waiting)).isValid());
}

TEST(StillShownTest, AliveAndInTheWindowNotVisible) {
    QmlScene scene(QSize(200, 200));
    ASSERT_TRUE(scene.loadQml(R"(
import QtQuick
Item { Item { objectName: "page" } }
)")) << scene.lastErrors().toStdString();
    QQuickItem* page = scene.item(QStringLiteral("page"));
    // Made once and kept through all the steps below, even past the deletion of the page.
    StillShownGuard guard(page);
    EXPECT_TRUE(guard.stillShown());
    // A hidden destination stays alive: still shown in this sense.
    page->setVisible(false);
    EXPECT_TRUE(guard.stillShown());

    int calls = 0;
    callAfterFrame(page, [&] { ++calls; });
    // The callback must not run inside the call that registers it.
    EXPECT_EQ(calls, 0);
    // Each round grabs the window to force a frame and then lets the event loop run, because the
    // callback depends on both.
    ASSERT_TRUE(test::spinUntil([&] {
        (void)scene.grab();
        return calls == 1;
    }));
    (void)scene.grab();
    test::spinFor(std::chrono::milliseconds(50));
    // Another frame and a further 50 ms bring no second call: a registration is used up by one
    // frame.
    EXPECT_EQ(calls, 1);

    // Taken out of the window before the frame: no call.
    callAfterFrame(page, [&] { ++calls; });
    // Removing the visual parent takes the page out of the window without destroying it. Unlike
    // hiding, this ends the shown state and drops the pending call.
    page->setParentItem(nullptr);
    EXPECT_FALSE(guard.stillShown());
    (void)scene.grab();
    test::spinFor(std::chrono::milliseconds(50));
    // A missing call can't be waited for, so the frame and the 50 ms above give a wrong one time
    // to arrive.
    EXPECT_EQ(calls, 1);
    delete page;
    // The guard has to notice the destruction itself, as the page pointer dangles from here on.
    EXPECT_FALSE(guard.stillShown());
}

TEST(TextControlsTest, FieldMenuAndTooltipShowPlainText) {
    QmlScene scene(QSize(500, 400));
    ASSERT_TRUE(scene.loadQml(R"(
import QtQuick
import Tarvel.Ui
Item {
    property string chosen
    AppTextField { objectName: "field"; placeholderText: "Subscription link" }
    AppButton {
        objectName: "anchor"; y: 100; text: "Language"
        onClicked: menu.open()
        AppMenu {
            id: menu
            objectName: "menu"
            AppMenuItem { objectName: "english"; text: "English"; onTriggered: chosen = "en" }
            AppMenuItem { objectName: "russian"; text: "<i>Русский</i>"; onTriggered: chosen = "ru" }
        }
        AppToolTip { objectName: "tip"; text: "<b>Hint</b>"; visible: parent.hovered }
    }
}
)")) << scene.lastErrors().toStdString();
    QQuickItem* field = scene.item(QStringLiteral("field"));
    // Goes through the input path rather than setting the property, so it also shows that the
    // field accepts typing.
    scene.type(field, QStringLiteral("https://x"));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("https://x"));

    scene.click(QStringLiteral("anchor"));
    // Lets the menu finish opening, so that its rows are in place for the click below.
    scene.stepAnimations(300);
    (void)scene.grab();
    QObject* menu = scene.object(QStringLiteral("menu"));
    ASSERT_TRUE(menu->property("visible").toBool());
    QQuickItem* russian = menu->findChild<QQuickItem*>(QStringLiteral("russian"));
    ASSERT_TRUE(russian);
    QQuickItem* label = qobject_cast<QQuickItem*>(russian->property("contentItem").value<QObject*>());
    ASSERT_TRUE(label);
    // Left to detect the format itself, a text item would take the tags in this entry as markup;
    // plain text shows them literally.
    EXPECT_EQ(label->property("textFormat").toInt(), Qt::PlainText);
    scene.click(russian);
    scene.stepAnimations(300);
    // A click on the row runs its onTriggered handler and also closes the menu.
    EXPECT_EQ(scene.root()->property("chosen").toString(), QStringLiteral("ru"));
    EXPECT_FALSE(menu->property("visible").toBool());

    QObject* tip = scene.object(QStringLiteral("tip"));
    QQuickItem* tipLabel = qobject_cast<QQuickItem*>(tip->property("contentItem").value<QObject*>());
    ASSERT_TRUE(tipLabel);
    EXPECT_EQ(tipLabel->property("textFormat").toInt(), Qt::PlainText);
    // No delay is set in the markup, so 400 is the default of AppToolTip.
    EXPECT_EQ(tip->property("delay").toInt(), 400);
}

TEST(TextControlsTest, LazyTooltipIsMadeOnFirstHoverThenShowsAndHidesAsAnAppTooltipWould) {
    QmlScene scene(QSize(500, 400));
    ASSERT_TRUE(scene.loadQml(R"(
import QtQuick
import Tarvel.Ui
Item {
    AppButton {
        objectName: "plain"; x: 40; y: 100; width: 120; text: "Plain"
        AppToolTip { objectName: "plain-tip"; text: "Refresh"; visible: parent.hovered }
    }
    AppButton {
        objectName: "lazy"; x: 200; y: 100; width: 120; text: "Lazy"
        LazyToolTip { objectName: "lazy-tip"; text: "Refresh"; wanted: parent.hovered }
    }
    AppButton {
        objectName: "below"; x: 40; y: 250; width: 120; text: "Below"
        LazyToolTip { objectName: "below-tip"; text: "Close"; delay: 600; below: true; wanted: parent.hovered }
    }
}
)")) << scene.lastErrors().toStdString();
    QObject* lazy = scene.object(QStringLiteral("lazy-tip"));
    ASSERT_TRUE(lazy);
    // A LazyToolTip exposes the real tooltip as item, which stays null until wanted first becomes
    // true.
    auto tipOf = [&](const char* name) { return scene.object(QString::fromLatin1(name))->property("item").value<QObject*>(); };
    // Its text is readable before anything is made; nothing is made until the pointer comes.
    EXPECT_EQ(lazy->property("text").toString(), QStringLiteral("Refresh"));
    EXPECT_EQ(tipOf("lazy-tip"), nullptr);
    EXPECT_EQ(tipOf("below-tip"), nullptr);

    QObject* plain = scene.object(QStringLiteral("plain-tip"));
    // The ordinary tooltip comes first and serves as the reference for delay, text, position and
    // size.
    scene.hover(QStringLiteral("plain"));
    ASSERT_TRUE(test::spinUntil([&] { return plain->property("visible").toBool(); }));
    // The position is relative to the button, so the boxes can be compared although the buttons
    // stand at x 40 and x 200.
    const QRectF plainBox(plain->property("x").toReal(), plain->property("y").toReal(), plain->property("width").toReal(),
                          plain->property("height").toReal());

    scene.hover(QStringLiteral("lazy"));
    // The tooltip exists right after the hover, but its delay still has to pass before it shows.
    QObject* tip = tipOf("lazy-tip");
    ASSERT_TRUE(tip);
    EXPECT_FALSE(tip->property("visible").toBool()) << "shown before its delay";
    EXPECT_EQ(tip->property("delay").toInt(), plain->property("delay").toInt());
    ASSERT_TRUE(test::spinUntil([&] { return tip->property("visible").toBool(); }));
    // The pointer has left the plain button, so its hint must be gone.
    EXPECT_FALSE(plain->property("visible").toBool());
    // The same hint in the same place on a button of the same size.
    EXPECT_EQ(tip->property("text").toString(), QStringLiteral("Refresh"));
    EXPECT_EQ(QRectF(tip->property("x").toReal(), tip->property("y").toReal(), tip->property("width").toReal(),
                     tip->property("height").toReal()),
              plainBox);
    auto* label = qobject_cast<QQuickItem*>(tip->property("contentItem").value<QObject*>());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->property("textFormat").toInt(), Qt::PlainText);

    // Kept once made: leaving hides it, coming back shows the same one.
    scene.hover(QStringLiteral("below"));
    ASSERT_TRUE(test::spinUntil([&] { return !tip->property("visible").toBool(); }));
    // The same pointer as before shows that hiding did not destroy the tooltip or make a new one.
    EXPECT_EQ(tipOf("lazy-tip"), tip);
    QObject* below = tipOf("below-tip");
    ASSERT_TRUE(below);
    ASSERT_TRUE(test::spinUntil([&] { return below->property("visible").toBool(); }));
    EXPECT_EQ(below->property("delay").toInt(), 600);
    // With below set, the hint starts 4 pixels under the button's lower edge, in the button's own
    // coordinates.
    EXPECT_EQ(below->property("y").toReal(), scene.item(QStringLiteral("below"))->height() + 4);
    scene.hover(QStringLiteral("lazy"));
    ASSERT_TRUE(test::spinUntil([&] { return tip->property("visible").toBool(); }));
    // A second hover shows the existing tooltip again instead of replacing it.
    EXPECT_EQ(tipOf("lazy-tip"), tip);
}

// Children are placed from left to right, and a new run starts when the next one would pass the
// row's width. Each run is as high as its tallest visible child, and hidden children take neither
// room nor a gap.
TEST(WrapRowTest, WrapsWithItsOwnGapsSkipsHiddenChildrenAndCentresWhenAsked) {
    QmlScene scene(QSize(300, 300));
    ASSERT_TRUE(scene.loadQml(R"(
import QtQuick
import Tarvel.Ui
WrapRow {
    objectName: "row"
    width: 100
    spacing: 8
    runSpacing: 4
    Rectangle { objectName: "a"; width: 40; height: 10 }
    Rectangle { objectName: "hidden"; width: 30; height: 30; visible: false }
    Rectangle { objectName: "b"; width: 40; height: 20 }
    Repeater { model: 2; Rectangle { objectName: "r" + index; width: 60; height: 10 } }
}
)")) << scene.lastErrors().toStdString();
    (void)scene.grab();
    struct Case {
        const char* name;
        QPointF at;
    };
    // a and b share the first run (40 + 8 + 40 = 88); each 60 wide one takes a run of its own.
    for (const Case c : {Case{"a", {0, 0}}, Case{"b", {48, 0}}, Case{"r0", {0, 24}}, Case{"r1", {0, 38}}}) {
        // The first run is 20 high, so r0 starts at 20 + 4 = 24, and r1 at 24 + 10 + 4 = 38.
        EXPECT_EQ(scene.item(QString::fromLatin1(c.name))->position(), c.at) << c.name;
    }
    QQuickItem* row = scene.item(QStringLiteral("row"));
    // Three runs and two gaps: 20 + 4 + 10 + 4 + 10 = 48.
    EXPECT_DOUBLE_EQ(row->implicitHeight(), 48);
    // The implicit width is that of a single run with all visible children, whatever the width of
    // 100 allows.
    EXPECT_DOUBLE_EQ(row->implicitWidth(), 40 + 8 + 40 + 8 + 60 + 8 + 60);

    // Centred: the lower child of a run stands in its middle; a wider row takes more on a run.
    row->setProperty("centred", true);
    // At 200 the first run takes a, b and r0, 40 + 8 + 40 + 8 + 60 = 156; r1 would bring it to 224
    // and wraps.
    row->setWidth(200);
    (void)scene.grab();
    // The run is 20 high, so a child of height 10 stands at (20 - 10) / 2 = 5.
    EXPECT_EQ(scene.item(QStringLiteral("a"))->position(), QPointF(0, 5));
    EXPECT_EQ(scene.item(QStringLiteral("b"))->position(), QPointF(48, 0));
    EXPECT_EQ(scene.item(QStringLiteral("r0"))->position(), QPointF(96, 5));
    EXPECT_EQ(scene.item(QStringLiteral("r1"))->position(), QPointF(0, 24));
    // A child shown later takes its place.
    scene.item(QStringLiteral("hidden"))->setVisible(true);
    (void)scene.grab();
    // The child of height 30 raises the run, so a moves to (30 - 10) / 2 = 10.
    EXPECT_EQ(scene.item(QStringLiteral("a"))->position(), QPointF(0, 10));
    // The new child sits between a and b, by declaration order: x is 40 + 8 + 30 + 8 = 86 and y is
    // (30 - 20) / 2 = 5.
    EXPECT_EQ(scene.item(QStringLiteral("b"))->position(), QPointF(86, 5));
}

// The row must have been shown before it is deleted, hence the first grab; the second forces a
// frame in which a layout still queued for the row would run.
TEST(WrapRowTest, LeavingAShownSceneReachesNoLayoutOfARowThatIsGone) {
    QmlScene scene(QSize(200, 100));
    ASSERT_TRUE(scene.loadQml(R"(
import QtQuick
import Tarvel.Ui
Item {
    WrapRow { objectName: "row"; Rectangle { width: 10; height: 10 } Rectangle { width: 10; height: 10 } }
}
)")) << scene.lastErrors().toStdString();
    (void)scene.grab();
    // As the row leaves its parent its children go hidden; under the sanitizers a layout call on
    // the half-destroyed row fails the test.
    delete scene.item(QStringLiteral("row"));
    (void)scene.grab();
    EXPECT_EQ(scene.item(QStringLiteral("row")), nullptr);
}

// Each test runs in a process of its own under CTest; this one sets the process's Controls style.
TEST(ControlsStyleTest, QtQuickControlsTakeOurStyle) {
    // Must come before the scene loads: Qt Quick Controls settles its style when it is first
    // imported and does not change it afterwards.
    useAppControlsStyle();
    QmlScene scene(QSize(300, 200));
    ASSERT_TRUE(scene.loadQml(R"(
import QtQuick
import QtQuick.Controls
Column {
    Button { objectName: "button"; text: "Connect" }
    Button { objectName: "flat"; text: "Cancel"; flat: true }
    Label { objectName: "label"; text: "<b>node</b>" }
    Switch { objectName: "switch" }
}
)")) << scene.lastErrors().toStdString();
    QObject* theme = scene.engine().singletonInstance<QObject*>(qmlTypeId("Tarvel.Ui", 1, 0, "Theme"));
    const QVariantMap buttons = theme->property("buttons").toMap();
    // fill is not a property of the stock Button, so finding the theme's colour there shows that
    // our style supplied the control.
    EXPECT_EQ(scene.item(QStringLiteral("button"))->property("fill").value<QColor>(),
              buttons.value(QStringLiteral("filledBackground")).value<QColor>());
    // The style maps the standard flat flag to the text kind of button.
    EXPECT_EQ(scene.item(QStringLiteral("flat"))->property("kind").toString(), QStringLiteral("text"));
    EXPECT_EQ(scene.item(QStringLiteral("label"))->property("textFormat").toInt(), Qt::PlainText);
    QQuickItem* toggle = scene.item(QStringLiteral("switch"));
    scene.click(toggle);
    // Unlike AppSwitch, the standard Switch toggles itself on a click, without a caller passing
    // the value back.
    EXPECT_TRUE(toggle->property("checked").toBool());
    EXPECT_EQ(toggle->property("tone").value<QColor>(), themeColor(scene, "brand", "power"));
}
