/*
 * Feeds messages to a MessageArea loaded in a QML scene, through the shared message host or
 * through showAppToast, and reads back what the area shows. Animations are stepped by hand, so
 * each reading follows a step. The host outlives the scenes, so the test that binds it also checks
 * that it ends up unbound.
 */
#include "controls/app_message_area.h"
#include "data/notify/app_message_host.h"
#include "i18n/app_localizations_lookup.h"
#include "ui/routing/action_context.h"
#include "ui_test_support/qml_scene.h"

#include <QQuickItem>
#include <gtest/gtest.h>

using namespace tarvel;
using tarvel::test::QmlScene;

namespace {

// Gives the text when exactly one message is showing. None, or two at once, gives an empty string,
// so a toast laid over the old message fails the comparison as well.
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

    // The host outlives this scene, so the link is cut by hand before the area goes.
    QObject::disconnect(link);
    delete scene.root();
    scene.settle();
    // The area went with the window's content: the host skips messages again.
    EXPECT_FALSE(host.isBound());
    EXPECT_FALSE(host.show(QStringLiteral("Lost")));
}

// A long message shows every line; a screen action that starts a change takes the message on
// screen down first.
TEST(AppMessageAreaTest, ALongMessageShowsWholeAndAnActionTakesItDown) {
    QmlScene scene(QSize(500, 600));
    ASSERT_TRUE(scene.loadQml(R"(
import QtQuick
import Tarvel.Ui
Item {
    Item { objectName: "screen"; anchors.fill: parent }
    MessageArea { objectName: "messages" }
}
)")) << scene.lastErrors().toStdString();
    QQuickItem* screen = scene.item(QStringLiteral("screen"));
    QString text;
    // Each sentence is 34 characters, so eight make about 270, well over three lines in a window
    // 500 wide.
    for (int i = 1; i <= 8; ++i) {
        text += QStringLiteral("Sentence %1 of a long explanation. ").arg(i);
    }
    ASSERT_TRUE(showAppToast(screen, text.trimmed(), AppToastKind::error));
    scene.stepAnimations(300);
    QQuickItem* message = scene.item(QStringLiteral("app-toast"));
    QQuickItem* label = scene.item(QStringLiteral("app-toast-text"));
    ASSERT_TRUE(message && label);
    EXPECT_GT(label->property("lineCount").toInt(), 3);
    EXPECT_FALSE(label->property("truncated").toBool()) << "no line is cut off";
    EXPECT_LE(label->property("contentHeight").toDouble(), message->height());

    // The context is built on the screen item, a sibling of the area, so the dismissal has to find
    // the area from there.
    ItemActionContext context(screen, lookupAppLocalizationsSafe(AppLocale(QStringLiteral("en"))));
    context.dismissToast();
    scene.stepAnimations(300);
    scene.settle();
    // An empty result could also mean two messages, so the next check makes sure that no toast
    // item is left.
    EXPECT_EQ(shownText(scene), QString()) << "the message is gone";
    EXPECT_EQ(scene.item(QStringLiteral("app-toast")), nullptr);
}
