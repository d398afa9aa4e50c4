// Full pages on the window's page stack, offscreen, with the stack's own slide transitions held
// by the hand-driven animation clock: a press while a page slides in or out must still count.

#include "support/scene_page.h"

#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

namespace tarvel {
namespace {

class PageStackScene : public ::testing::Test, public test::ScenePage {
protected:
    PageStackScene() {
        settleSpinMs = 0;
        settleDeletes = true;
        test::registerAppQmlModules();
        scene = std::make_unique<test::QmlScene>(QSize(800, 600));
        // The window's stack as the application has it: the style's transitions, a first page.
        QQuickItem* root = scene->loadQml(QByteArrayLiteral(
            "import QtQuick\nimport QtQuick.Controls\nimport Tarvel.App\nimport Tarvel.Ui\n"
            "StackView {\n id: stack\n objectName: \"app-pages\"\n property int baseTaps: 0\n"
            " property Item page: null\n"
            " function openServers() { page = Servers.openServers(stack, {id: \"1\", name: \"Work\"}) }\n"
            " initialItem: Rectangle {\n  color: Theme.canvas\n"
            "  MouseArea { objectName: \"base-tap\"; anchors.fill: parent; onClicked: stack.baseTaps += 1 }\n"
            " }\n}\n"));
        EXPECT_NE(root, nullptr) << scene->lastErrors().toStdString();
        settle();
    }
    ~PageStackScene() override {
        scene.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    [[nodiscard]] int depth() const { return scene->root()->property("depth").toInt(); }
    [[nodiscard]] bool busy() const { return scene->root()->property("busy").toBool(); }
};

TEST_F(PageStackScene, OneClickOnBackWhileThePageSlidesInClosesItAndTheUncoveredPageTakesTheNextPress) {
    QMetaObject::invokeMethod(scene->root(), "openServers");
    settle();
    ASSERT_EQ(depth(), 2);
    // The push has only begun: time stands still until the test moves it.
    scene->stepAnimations(16);
    settle();
    ASSERT_TRUE(busy());
    QQuickItem* back = item(QStringLiteral("serversBack"));
    ASSERT_TRUE(back && back->isVisible());
    const QPoint point = back->mapToScene(QPointF(back->width() / 2, back->height() / 2)).toPoint();

    QTest::mouseClick(&scene->window(), Qt::LeftButton, Qt::NoModifier, point);
    settle();
    EXPECT_EQ(depth(), 1) << "the first click on back was not taken";

    // The page slides out: a press at the same point reaches the first page at once.
    ASSERT_TRUE(busy());
    QTest::mouseClick(&scene->window(), Qt::LeftButton, Qt::NoModifier, point);
    settle();
    EXPECT_EQ(scene->root()->property("baseTaps").toInt(), 1);
    EXPECT_EQ(depth(), 1);

    // The slide-out ends, frame by frame (the stack's animators move at frames).
    for (int frame = 0; frame < 40 && busy(); ++frame) {
        scene->stepAnimations(16);
        settle();
    }
    EXPECT_FALSE(busy());
    EXPECT_EQ(item(QStringLiteral("serversScreen")), nullptr);
}

} // namespace
} // namespace tarvel
