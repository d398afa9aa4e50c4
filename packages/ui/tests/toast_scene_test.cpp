#include "controls/app_message_area.h"
#include "ui_test_support/qml_scene.h"

#include <QQuickItem>
#include <gtest/gtest.h>

using namespace tarvel;
using tarvel::test::QmlScene;

namespace {

const QByteArray kWindow = R"(
import QtQuick
import Tarvel.Ui
Item {
    Rectangle { objectName: "screen"; anchors.fill: parent; color: Theme.canvas }
    MessageArea { objectName: "messages" }
}
)";

// The floating messages a user can see now.
std::vector<QQuickItem*> shownMessages(QmlScene& scene) {
    std::vector<QQuickItem*> shown;
    for (QQuickItem* child : scene.item(QStringLiteral("messages"))->childItems()) {
        if (child->isVisible() && child->opacity() > 0 && child->property("text").isValid()) {
            shown.push_back(child);
        }
    }
    return shown;
}

QString shownText(QmlScene& scene) {
    const auto shown = shownMessages(scene);
    return shown.size() == 1 ? shown.front()->property("text").toString() : QString();
}

QQuickItem* screen(QmlScene& scene) {
    return scene.item(QStringLiteral("screen"));
}

} // namespace

TEST(ToastSceneTest, ASecondToastReplacesTheFirstAndLeavesThreeSecondsLater) {
    using namespace std::chrono_literals;
    QmlScene scene(QSize(500, 300));
    ASSERT_TRUE(scene.loadQml(kWindow)) << scene.lastErrors().toStdString();
    auto* area = qobject_cast<AppMessageArea*>(scene.item(QStringLiteral("messages")));
    ASSERT_TRUE(area);
    area->setClock(scene.clock());
    ASSERT_TRUE(showAppToast(screen(scene), QStringLiteral("Saved"), AppToastKind::success));
    scene.stepAnimations(200);
    scene.advanceClock(500ms);
    EXPECT_EQ(shownText(scene), QStringLiteral("Saved"));

    ASSERT_TRUE(showAppToast(screen(scene), QStringLiteral("Could not save"), AppToastKind::error));
    scene.stepAnimations(200);
    EXPECT_EQ(shownMessages(scene).size(), 1u);
    EXPECT_EQ(shownText(scene), QStringLiteral("Could not save"));
    // The first one's time runs out here: it must not take the second with it.
    scene.advanceClock(2600ms);
    scene.stepAnimations(200);
    EXPECT_EQ(shownText(scene), QStringLiteral("Could not save"));
    scene.advanceClock(399ms);
    EXPECT_EQ(shownText(scene), QStringLiteral("Could not save"));
    scene.advanceClock(1ms);
    scene.stepAnimations(200);
    EXPECT_TRUE(shownMessages(scene).empty());
}

TEST(ToastSceneTest, TheBarTakesTheKindsAccent) {
    struct Case {
        AppToastKind kind;
        QRgb bar;
    };
    // The built-in palette's dark theme: connected, error, primary.
    for (const Case c : {Case{AppToastKind::success, 0xFFF7F2E8}, Case{AppToastKind::error, 0xFFF0556B}}) {
        QmlScene scene(QSize(500, 300));
        ASSERT_TRUE(scene.loadQml(kWindow)) << scene.lastErrors().toStdString();
        ASSERT_TRUE(showAppToast(screen(scene), QStringLiteral("Done"), c.kind));
        scene.stepAnimations(300);
        (void)scene.grab(); // lays the row out
        QQuickItem* bar = scene.item(QStringLiteral("app-toast-bar"));
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->width(), 4);
        EXPECT_EQ(bar->height(), 20);
        const QPointF centre = bar->mapToScene(QPointF(2, 10));
        EXPECT_EQ(scene.pixel(centre).rgba(), c.bar) << std::hex << scene.pixel(centre).rgba();
    }
    QmlScene scene(QSize(500, 300));
    ASSERT_TRUE(scene.loadQml(kWindow)) << scene.lastErrors().toStdString();
    ASSERT_TRUE(showAppToast(screen(scene), QStringLiteral("Nothing to do")));
    scene.stepAnimations(300);
    QObject* theme = scene.engine().singletonInstance<QObject*>(qmlTypeId("Tarvel.Ui", 1, 0, "Theme"));
    const QColor primary = theme->property("scheme").toMap().value(QStringLiteral("primary")).value<QColor>();
    EXPECT_EQ(scene.item(QStringLiteral("app-toast-bar"))->property("color").value<QColor>(), primary);
}

TEST(ToastSceneTest, AToastReplacesANotificationsMessageAndClosesOnItsButton) {
    QmlScene scene(QSize(500, 300));
    ASSERT_TRUE(scene.loadQml(kWindow)) << scene.lastErrors().toStdString();
    auto* area = qobject_cast<AppMessageArea*>(scene.item(QStringLiteral("messages")));
    ASSERT_TRUE(area);
    EXPECT_EQ(AppMessageArea::of(screen(scene)), area);

    // What notify hands the window's message host: a plain message, no bar, no close button.
    area->showMessage(QStringLiteral("<b>Session</b> restored"));
    scene.stepAnimations(300);
    EXPECT_EQ(shownText(scene), QStringLiteral("<b>Session</b> restored"));
    EXPECT_FALSE(scene.item(QStringLiteral("app-toast-bar"))->isVisible());
    EXPECT_EQ(scene.item(QStringLiteral("app-toast-text"))->property("textFormat").toInt(), Qt::PlainText);

    ASSERT_TRUE(showAppToast(screen(scene), QStringLiteral("Copied"), AppToastKind::info));
    scene.stepAnimations(300);
    EXPECT_EQ(shownMessages(scene).size(), 1u);
    EXPECT_EQ(shownText(scene), QStringLiteral("Copied"));
    // A short message is as wide as its content, frame after frame; a long one stops at the window.
    for (int frame = 0; frame < 3; ++frame) {
        (void)scene.grab();
    }
    QQuickItem* shown = shownMessages(scene).front();
    QQuickItem* text = shown->findChild<QQuickItem*>(QStringLiteral("app-toast-text"));
    EXPECT_LT(shown->width(), 200);
    EXPECT_FALSE(text->property("truncated").toBool());
    ASSERT_TRUE(showAppToast(screen(scene), QString(200, QLatin1Char('w')), AppToastKind::info));
    scene.stepAnimations(300);
    (void)scene.grab();
    EXPECT_DOUBLE_EQ(shownMessages(scene).front()->width(), 500 - 32);

    QQuickItem* close = nullptr;
    for (QQuickItem* message : shownMessages(scene)) {
        close = message->findChild<QQuickItem*>(QStringLiteral("app-toast-close"));
    }
    ASSERT_TRUE(close);
    ASSERT_TRUE(close->isVisible());
    scene.click(close);
    scene.stepAnimations(300);
    EXPECT_TRUE(shownMessages(scene).empty());
}

TEST(ToastSceneTest, NothingIsShownWithoutAWindowOrAnArea) {
    QmlScene scene(QSize(200, 200));
    ASSERT_TRUE(scene.loadQml(R"(
import QtQuick
Item { Item { objectName: "screen" } }
)")) << scene.lastErrors().toStdString();
    EXPECT_FALSE(showAppToast(screen(scene), QStringLiteral("Lost")));
    QQuickItem detached;
    EXPECT_FALSE(showAppToast(&detached, QStringLiteral("Lost")));
    EXPECT_FALSE(showAppToast(nullptr, QStringLiteral("Lost")));
}

TEST(ToastSceneTest, QmlScreensReachTheAreaThroughAnyOfTheirItems) {
    QmlScene scene(QSize(500, 300));
    ASSERT_TRUE(scene.loadQml(R"(
import QtQuick
import Tarvel.Ui
Item {
    Item {
        objectName: "screen"
        anchors.fill: parent
        Item { id: deep; objectName: "deep" }
        function report() { return AppToast.show(deep, "Server list updated", AppToast.Success) }
    }
    MessageArea {}
}
)")) << scene.lastErrors().toStdString();
    QVariant shown;
    ASSERT_TRUE(QMetaObject::invokeMethod(screen(scene), "report", Q_RETURN_ARG(QVariant, shown)));
    EXPECT_TRUE(shown.toBool());
    scene.stepAnimations(300);
    EXPECT_EQ(scene.item(QStringLiteral("app-toast-bar"))->property("color").value<QColor>().rgba(), 0xFFF7F2E8u);
}
