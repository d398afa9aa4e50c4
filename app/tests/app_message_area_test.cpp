#include "controls/app_message_area.h"
#include "data/app_message_host.h"
#include "ui_test_support/qml_scene.h"

#include <QQuickItem>
#include <gtest/gtest.h>

using namespace tarvel;
using tarvel::test::QmlScene;

namespace {

QString shownText(QmlScene& scene) {
    QString text;
    int shown = 0;
    for (QQuickItem* child : scene.item(QStringLiteral("messages"))->childItems()) {
        if (child->isVisible() && child->opacity() > 0 && child->property("text").isValid()) {
            text = child->property("text").toString();
            ++shown;
        }
    }
    return shown == 1 ? text : QString();
}

} // namespace

// The window's message area bound to the one message host, as the root binds it: what notify hands
// the host shows there, and a toast replaces it.
TEST(AppMessageAreaTest, TheHostsMessagesShowInTheAreaAndAToastReplacesThem) {
    QmlScene scene(QSize(500, 300));
    ASSERT_TRUE(scene.loadQml(R"(
import QtQuick
import Tarvel.Ui
Item {
    Item { objectName: "screen"; anchors.fill: parent }
    MessageArea { objectName: "messages" }
}
)")) << scene.lastErrors().toStdString();
    auto* area = qobject_cast<AppMessageArea*>(scene.item(QStringLiteral("messages")));
    ASSERT_TRUE(area);
    AppMessageHost& host = scaffoldMessengerKey();
    host.bind(area);
    const auto link = QObject::connect(&host, &AppMessageHost::messageRequested, area, &AppMessageArea::showMessage);

    ASSERT_TRUE(host.show(QStringLiteral("Session restored")));
    scene.stepAnimations(300);
    EXPECT_EQ(shownText(scene), QStringLiteral("Session restored"));

    ASSERT_TRUE(showAppToast(scene.item(QStringLiteral("screen")), QStringLiteral("Routing mode saved"),
                             AppToastKind::success));
    scene.stepAnimations(300);
    EXPECT_EQ(shownText(scene), QStringLiteral("Routing mode saved"));

    QObject::disconnect(link);
    delete scene.root();
    scene.settle();
    // The area went with the window's content: the host skips messages again.
    EXPECT_FALSE(host.isBound());
    EXPECT_FALSE(host.show(QStringLiteral("Lost")));
}
