#include "controls/tone.h"
#include "ui_test_support/qml_scene.h"

#include <QQuickItem>
#include <gtest/gtest.h>

using namespace tarvel;
using tarvel::test::QmlScene;

namespace {

QByteArray pillScene(const char* extra) {
    return QByteArray(R"(
import QtQuick
import Tarvel.Ui
Item {
    property var log: []
    property QtObject dialog
    WarningPill {
        objectName: "pill"
        width: 400
        label: "Protection is off"
        caption: "Traffic can leave without the VPN"
        explainerTitle: "Why this matters"
        explainerBody: "<b>Apps</b> may connect directly."
        dismissLabel: "Got it"
        tone: Tone.Error
        pillKey: "home-pill"
        explainerKey: "home-pill-explainer"
)") + extra + R"(
    }
}
)";
}

QVariantList logOf(QmlScene& scene) {
    return scene.root()->property("log").toList();
}

bool dialogOpen(QmlScene& scene) {
    QObject* dialog = scene.object(QStringLiteral("home-pill-explainer"));
    return dialog && dialog->property("visible").toBool();
}

// The explainer's buttons live in the window's overlay once it opens.
QQuickItem* inDialog(QmlScene& scene, const QString& name) {
    QObject* dialog = scene.object(QStringLiteral("home-pill-explainer"));
    return dialog ? dialog->findChild<QQuickItem*>(name) : nullptr;
}

} // namespace

TEST(WarningPillTest, WithoutATapCallbackATapExplainsWithOneFilledDismiss) {
    QmlScene scene(QSize(600, 500));
    ASSERT_TRUE(scene.loadQml(pillScene(""))) << scene.lastErrors().toStdString();
    EXPECT_EQ(scene.item(QStringLiteral("warning-pill-trailing"))->property("text").toString(), QStringLiteral("\uE107"));
    scene.click(QStringLiteral("home-pill"));
    scene.stepAnimations(300);
    ASSERT_TRUE(dialogOpen(scene));
    EXPECT_EQ(scene.object(QStringLiteral("home-pill-explainer"))->property("title").toString(),
              QStringLiteral("Why this matters"));
    // The body is text, markup and all.
    EXPECT_EQ(inDialog(scene, QStringLiteral("warning-pill-body"))->property("textFormat").toInt(), Qt::PlainText);
    QQuickItem* dismiss = inDialog(scene, QStringLiteral("warning-pill-dismiss"));
    ASSERT_TRUE(dismiss);
    EXPECT_EQ(dismiss->property("kind").toString(), QStringLiteral("filled"));
    EXPECT_FALSE(inDialog(scene, QStringLiteral("warning-pill-action"))->isVisible());
    scene.click(dismiss);
    scene.stepAnimations(300);
    EXPECT_FALSE(dialogOpen(scene));
}

TEST(WarningPillTest, AnActionRunsOnlyAfterTheExplainerHasClosed) {
    QmlScene scene(QSize(600, 500));
    ASSERT_TRUE(scene.loadQml(pillScene(R"(
        actionLabel: "Turn on"
        actionKey: "home-pill-action"
        actionCallback: () => { parent.log.push(parent.dialog.visible ? "while open" : "after close"); parent.log = parent.log }
)"))) << scene.lastErrors().toStdString();
    scene.root()->setProperty("dialog", QVariant::fromValue(scene.object(QStringLiteral("home-pill-explainer"))));
    scene.click(QStringLiteral("home-pill"));
    scene.stepAnimations(300);
    ASSERT_TRUE(dialogOpen(scene));
    QQuickItem* dismiss = inDialog(scene, QStringLiteral("warning-pill-dismiss"));
    QQuickItem* action = inDialog(scene, QStringLiteral("home-pill-action"));
    ASSERT_TRUE(dismiss && action);
    EXPECT_EQ(dismiss->property("kind").toString(), QStringLiteral("text"));
    EXPECT_EQ(action->property("kind").toString(), QStringLiteral("filled"));
    EXPECT_TRUE(action->isVisible());

    // Dismiss closes without the action.
    scene.click(dismiss);
    scene.stepAnimations(300);
    EXPECT_FALSE(dialogOpen(scene));
    EXPECT_TRUE(logOf(scene).isEmpty());

    scene.click(QStringLiteral("home-pill"));
    scene.stepAnimations(300);
    ASSERT_TRUE(dialogOpen(scene));
    scene.click(inDialog(scene, QStringLiteral("home-pill-action")));
    scene.stepAnimations(300);
    EXPECT_FALSE(dialogOpen(scene));
    EXPECT_EQ(logOf(scene), QVariantList{QStringLiteral("after close")});
}

TEST(WarningPillTest, ATapCallbackReplacesTheExplainer) {
    QmlScene scene(QSize(600, 500));
    ASSERT_TRUE(scene.loadQml(pillScene(R"(
        tapCallback: () => { parent.log.push("tap"); parent.log = parent.log }
)"))) << scene.lastErrors().toStdString();
    EXPECT_EQ(scene.item(QStringLiteral("warning-pill-trailing"))->property("text").toString(), QStringLiteral("\uE104"));
    scene.click(QStringLiteral("home-pill"));
    scene.stepAnimations(300);
    EXPECT_FALSE(dialogOpen(scene));
    EXPECT_EQ(logOf(scene), QVariantList{QStringLiteral("tap")});
}

TEST(WarningPillTest, TheChipTakesTheTonesFillAndInk) {
    QmlScene scene(QSize(600, 500));
    ASSERT_TRUE(scene.loadQml(pillScene(""))) << scene.lastErrors().toStdString();
    QObject* theme = scene.engine().singletonInstance<QObject*>(qmlTypeId("Tarvel.Ui", 1, 0, "Theme"));
    auto color = [&](const char* group, const char* role) {
        return theme->property(group).toMap().value(QLatin1String(role)).value<QColor>();
    };
    for (const int tone : {Tone::Warning, Tone::Error}) {
        scene.object(QStringLiteral("pill"))->setProperty("tone", tone);
        scene.stepAnimations(250);
        const QColor toneColor = tone == Tone::Error ? color("conn", "error") : color("conn", "warning");
        QColor fill;
        QColor ink;
        QMetaObject::invokeMethod(theme, "toneFill", Q_RETURN_ARG(QColor, fill), Q_ARG(QColor, toneColor),
                                  Q_ARG(QColor, color("scheme", "surface")));
        QMetaObject::invokeMethod(theme, "toneInk", Q_RETURN_ARG(QColor, ink), Q_ARG(QColor, toneColor));
        EXPECT_EQ(scene.item(QStringLiteral("home-pill"))->property("color").value<QColor>().rgba(), fill.rgba()) << tone;
        EXPECT_EQ(scene.item(QStringLiteral("warning-pill-label"))->property("color").value<QColor>().rgba(), ink.rgba())
            << tone;
    }
}
