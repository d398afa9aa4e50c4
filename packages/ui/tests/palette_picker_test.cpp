/*
 * Exercises the palette picker as a user would: the trigger, the popover's rows, the step buttons,
 * the keyboard and what accessibility reports. The scene's callbacks write into a log on the root
 * item, and the tests judge clicks by that log. A test first loads the scene with a number of
 * palettes, then opens the popover before it looks for rows or buttons. Because callbacks arrive
 * only after a frame, the tests either wait for the log to grow or let frames pass before stating
 * that it stayed empty.
 */
#include "controls/palette_entries.h"
#include "palette/color_palette.h"
#include "test_support/async.h"
#include "ui_test_support/qml_scene.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

using namespace tarvel;
using tarvel::test::QmlScene;

namespace {

// A picker over `count` copies of the built-in palette with ids p0, p1, ...; callbacks log into
// the root's `log`.
QByteArray pickerScene(const char* extra = "") {
    // `extra` is spliced into the body of the picker, so it must hold QML property lines; the step
    // test adds its callbacks this way. The Loader lets a test destroy the picker by setting
    // `shown` to false, while the log survives on the root.
    return QByteArray(R"(
import QtQuick
import Tarvel.Ui
Item {
    id: root
    property var log: []
    property var palettes: []
    property bool shown: true
    function record(entry) { log.push(entry); log = log }
    Loader {
        active: shown
        sourceComponent: PalettePickerAnchor {
            objectName: "picker"
            palettes: root.palettes
            selectedId: "p1"
            labelOf: (palette) => "Palette " + palette.id
            title: "Color scheme"
            tooltip: "Color scheme"
            previousLabel: "Previous palette"
            nextLabel: "Next palette"
            selectCallback: (id) => root.record("select " + id)
)") + extra + R"(
        }
    }
}
)";
}

QVariantList palettes(int count) {
    QVariantList list;
    for (int i = 0; i < count; ++i) {
        // Every entry starts as the same built-in palette; replacing its id is what makes the rows
        // distinct.
        QVariantMap entry = palettePickerEntry(ColorPalette::builtIn());
        entry.insert(QStringLiteral("id"), QStringLiteral("p%1").arg(i));
        list.append(entry);
    }
    return list;
}

// The palettes go in after loading, so the picker starts empty and must follow the change. A
// failed ASSERT_TRUE leaves only this helper, not the test that called it.
void load(QmlScene& scene, int count, const char* extra = "") {
    ASSERT_TRUE(scene.loadQml(pickerScene(extra))) << scene.lastErrors().toStdString();
    scene.root()->setProperty("palettes", palettes(count));
    scene.settle();
}

QStringList logOf(QmlScene& scene) {
    return scene.root()->property("log").toStringList();
}

// Works by clicking the trigger, so call it while the popover is closed. The 300 ms let the
// opening run.
void openPopover(QmlScene& scene) {
    scene.click(QStringLiteral("settings-palette-trigger-area"));
    scene.stepAnimations(300);
    // Positioners lay out when the frame is drawn.
    (void)scene.grab();
}

// Lets the window draw frames for a while and runs what waited for them.
void letFramesPass(QmlScene& scene) {
    (void)scene.grab();
    // For checks that nothing happens: a callback still waiting for a frame gets its chance to
    // show up in the log first.
    test::spinFor(std::chrono::milliseconds(50));
}

// Waits (bounded) until the log holds `count` entries.
bool logReaches(QmlScene& scene, int count) {
    // Draws a frame on every poll, as the callbacks wait for one. It is also true when the log
    // holds more than `count`, so callers that care compare the contents afterwards.
    return test::spinUntil([&] {
        (void)scene.grab();
        return scene.root()->property("log").toList().size() >= count;
    });
}

QString triggerLabel(QmlScene& scene) {
    return scene.item(QStringLiteral("pill-select-label"))->property("text").toString();
}

// Counts rows that are current and also show their check mark. A row that does not exist adds
// nothing, so the popover must be open for the count to mean anything.
int checkedRows(QmlScene& scene, int count) {
    int checked = 0;
    for (int i = 0; i < count; ++i) {
        QQuickItem* row = scene.item(QStringLiteral("settings-palette-item-p%1").arg(i));
        if (row && row->property("current").toBool()) {
            // Searched under the row, since the check has the same name in each of them.
            QQuickItem* check = row->findChild<QQuickItem*>(QStringLiteral("settings-palette-check"));
            checked += check && check->isVisible() ? 1 : 0;
        }
    }
    return checked;
}

// What assistive tools read for a step button (Qt 6.4 reports no disabled state).
struct Announced {
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    bool focusable = false;
};

Announced announced(QQuickItem* item) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
    if (!iface) {
        // With no accessible interface the result is NoRole, an empty name and not focusable,
        // which the role check in the tests tells apart from a disabled button.
        return {};
    }
    // The state flag is a bit field; without the cast the braces would reject it as a narrowing
    // conversion.
    return {iface->role(), iface->text(QAccessible::Name), bool(iface->state().focusable)};
}

} // namespace

TEST(PalettePickerTest, TheCurrentPaletteNamesTheTriggerAndCarriesTheCheck) {
    QmlScene scene(QSize(600, 700));
    load(scene, 3);
    EXPECT_EQ(triggerLabel(scene), QStringLiteral("Palette p1"));
    openPopover(scene);
    ASSERT_TRUE(scene.item(QStringLiteral("settings-palette-popover")));
    // Exactly one, so a check left on a second current row would fail as well.
    EXPECT_EQ(checkedRows(scene, 3), 1);
    EXPECT_TRUE(scene.item(QStringLiteral("settings-palette-item-p1"))->property("current").toBool());

    // An id that names no palette: the first one's label, no check anywhere.
    scene.object(QStringLiteral("picker"))->setProperty("selectedId", QStringLiteral("gone"));
    scene.settle();
    EXPECT_EQ(triggerLabel(scene), QStringLiteral("Palette p0"));
    EXPECT_EQ(checkedRows(scene, 3), 0);
}

TEST(PalettePickerTest, RowsScrollOnlyWhenTheWindowIsTooLow) {
    struct Case {
        int windowHeight;
        bool scroll;
        double rowsHeight; // the scroll box, when the rows scroll
        double maxPanel;
    };
    // The panel may take the window's height less 32, but not less than 120: 500 gives 468, and
    // 100 gives 120 rather than 68. The scroll box is 88 lower than that, 380 and 32. Ten rows of
    // at least 44 need 440 or more, which fits at 700 but not at 500.
    for (const Case c : {Case{500, true, 380, 468}, Case{700, false, 0, 668}, Case{100, true, 32, 120}}) {
        QmlScene scene(QSize(600, c.windowHeight));
        load(scene, 10);
        openPopover(scene);
        QQuickItem* rows = scene.item(QStringLiteral("settings-palette-rows"));
        ASSERT_TRUE(rows) << c.windowHeight;
        EXPECT_EQ(rows->property("interactive").toBool(), c.scroll) << c.windowHeight;
        QQuickItem* panel = scene.item(QStringLiteral("settings-palette-popover"));
        EXPECT_LE(panel->height(), c.maxPanel + 0.5) << c.windowHeight;
        if (c.scroll) {
            EXPECT_DOUBLE_EQ(rows->height(), c.rowsHeight) << c.windowHeight;
        } else {
            // When nothing scrolls, the list is as high as its contents, so no row is cut off.
            EXPECT_DOUBLE_EQ(rows->height(), rows->property("contentHeight").toDouble()) << c.windowHeight;
            EXPECT_GE(rows->height(), 10 * 44);
        }
        // Panel width between 288 and 340, centred.
        EXPECT_GE(panel->width(), 288);
        EXPECT_LE(panel->width(), 340);
    }
}

TEST(PalettePickerTest, WithoutStepCallbacksTheButtonsAreDisabledButRowsWork) {
    QmlScene scene(QSize(600, 700));
    load(scene, 3);
    openPopover(scene);
    QQuickItem* previous = scene.item(QStringLiteral("settings-palette-previous"));
    QQuickItem* next = scene.item(QStringLiteral("settings-palette-next"));
    ASSERT_TRUE(previous && next);
    EXPECT_FALSE(previous->property("active").toBool());
    EXPECT_FALSE(next->property("active").toBool());
    for (QQuickItem* button : {previous, next}) {
        const Announced heard = announced(button);
        EXPECT_EQ(heard.role, QAccessible::Button);
        EXPECT_FALSE(heard.focusable) << heard.name.toStdString();
        EXPECT_FALSE(button->isEnabled()) << heard.name.toStdString();
    }
    EXPECT_EQ(announced(previous).name, "Previous palette");
    EXPECT_EQ(announced(next).name, "Next palette");
    scene.click(previous);
    scene.click(next);
    // Nor does the keyboard step.
    previous->forceActiveFocus(Qt::TabFocusReason);
    scene.key(Qt::Key_Space);
    // A step would be reported only after a frame, so an empty log proves nothing until some have
    // passed.
    letFramesPass(scene);
    EXPECT_TRUE(logOf(scene).isEmpty());

    scene.click(QStringLiteral("settings-palette-item-p2"));
    ASSERT_TRUE(logReaches(scene, 1));
    // Holding this one entry also shows that none of the earlier clicks and keys was reported
    // late.
    EXPECT_EQ(logOf(scene), QStringList{QStringLiteral("select p2")});
    // The popover stays open.
    EXPECT_TRUE(scene.object(QStringLiteral("picker"))->property("popoverShown").toBool());
}

TEST(PalettePickerTest, StepButtonsReportAfterTheFrame) {
    QmlScene scene(QSize(600, 700));
    // Only the callbacks differ from the test before; their presence is what makes the buttons
    // active.
    load(scene, 3, R"(
            previousCallback: () => root.record("previous")
            nextCallback: () => root.record("next")
)");
    openPopover(scene);
    EXPECT_TRUE(scene.item(QStringLiteral("settings-palette-previous"))->property("active").toBool());
    scene.click(QStringLiteral("settings-palette-next"));
    // Waits for each report before the next click, so the order in the log is certain.
    ASSERT_TRUE(logReaches(scene, 1));
    scene.click(QStringLiteral("settings-palette-previous"));
    ASSERT_TRUE(logReaches(scene, 2));
    EXPECT_EQ(logOf(scene), (QStringList{QStringLiteral("next"), QStringLiteral("previous")}));

    // Enabled, they read so, take the focus by Tab and step with Space or Enter.
    QQuickItem* previous = scene.item(QStringLiteral("settings-palette-previous"));
    QQuickItem* next = scene.item(QStringLiteral("settings-palette-next"));
    EXPECT_TRUE(announced(previous).focusable);
    EXPECT_TRUE(announced(next).focusable);
    // Puts the focus on a known button, so that Tab must land on `next` and Backtab must come
    // back.
    previous->forceActiveFocus(Qt::TabFocusReason);
    scene.key(Qt::Key_Tab);
    EXPECT_TRUE(next->hasActiveFocus());
    scene.key(Qt::Key_Space);
    ASSERT_TRUE(logReaches(scene, 3));
    scene.key(Qt::Key_Backtab);
    EXPECT_TRUE(previous->hasActiveFocus());
    scene.key(Qt::Key_Return);
    ASSERT_TRUE(logReaches(scene, 4));
    EXPECT_EQ(logOf(scene), (QStringList{QStringLiteral("next"), QStringLiteral("previous"), QStringLiteral("next"),
                                         QStringLiteral("previous")}));
}

TEST(PalettePickerTest, EscapeDoesNotCloseThePopoverTheBarrierAndTheTriggerDo) {
    QmlScene scene(QSize(600, 700));
    load(scene, 3);
    QObject* picker = scene.object(QStringLiteral("picker"));
    openPopover(scene);
    ASSERT_TRUE(picker->property("popoverShown").toBool());
    scene.key(Qt::Key_Escape);
    // Time for a closing popover to finish, so that the check does not pass merely because it was
    // still on its way out.
    scene.stepAnimations(300);
    EXPECT_TRUE(picker->property("popoverShown").toBool());
    // A press on the barrier, outside the centred panel.
    QTest::mouseClick(&scene.window(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 690));
    scene.stepAnimations(300);
    EXPECT_FALSE(picker->property("popoverShown").toBool());
    // The trigger toggles.
    openPopover(scene);
    EXPECT_TRUE(picker->property("popoverShown").toBool());
}

TEST(PalettePickerTest, ATapThenRemovalInTheSameFrameSelectsNothing) {
    QmlScene scene(QSize(600, 700));
    load(scene, 3);
    openPopover(scene);
    // The tap and the removal reach the picker before the window draws again (a click through
    // the test's pointer would let a frame pass in between).
    QQuickItem* row = scene.item(QStringLiteral("settings-palette-item-p0"));
    // Raises the row's signal directly; the assertion fails if the row has no such signal, which
    // would otherwise leave the log empty for the wrong reason.
    ASSERT_TRUE(QMetaObject::invokeMethod(row, "chosen"));
    // Turns the Loader off, which destroys the picker while its selection is still waiting for a
    // frame.
    scene.root()->setProperty("shown", false);
    scene.settle();
    // Frames pass after the removal, so a selection that outlived its picker would reach the log
    // here.
    letFramesPass(scene);
    EXPECT_TRUE(logOf(scene).isEmpty());
}
