// The window's dialog host: a component for every kind a flow may ask for, dialogs that go with
// the screen that asked, and pages pushed on the stack of the screen that asked.

#include "support/scene_page.h"
#include "test_support/async.h"
#include "ui/dialogs/app_dialog_host.h"
#include "ui/servers/open_servers_page.h"

#include <QMetaEnum>
#include <QPointer>
#include <QQmlComponent>
#include <gtest/gtest.h>

namespace tarvel {
namespace {

class DialogHostScene : public ::testing::Test, public test::ScenePage {
protected:
    DialogHostScene() {
        test::registerAppQmlModules();
        scene = std::make_unique<test::QmlScene>(QSize(800, 600));
    }
    ~DialogHostScene() override {
        scene.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// A renamed or forgotten dialog fails here, not when a user first meets it.
TEST_F(DialogHostScene, EveryDialogKindHasOneReadyComponent) {
    ASSERT_NE(scene->loadQml("import QtQuick\nimport Tarvel.App\nDialogHost {}\n"), nullptr)
        << scene->lastErrors().toStdString();
    auto* host = qobject_cast<AppDialogHost*>(scene->root());
    ASSERT_NE(host, nullptr);
    const QMetaEnum kinds = QMetaEnum::fromType<AppDialogHost::DialogKind>();
    auto entries = host->dialogs();
    EXPECT_EQ(entries.count(&entries), kinds.keyCount()) << "one entry per kind";
    for (int i = 0; i < kinds.keyCount(); ++i) {
        SCOPED_TRACE(kinds.key(i));
        QQmlComponent* component = host->component(static_cast<AppDialogHost::DialogKind>(kinds.value(i)));
        ASSERT_NE(component, nullptr);
        EXPECT_TRUE(component->isReady()) << component->errorString().toStdString();
    }
}

// An entry whose document is gone makes no dialog, and its error names the document; the other
// kinds still open.
TEST_F(DialogHostScene, AMissingDialogDocumentMakesNoDialogAndSaysWhy) {
    ASSERT_NE(scene->loadQml("import QtQuick\nimport Tarvel.App\nAppDialogHost {\n dialogs: [\n"
                             "  DialogEntry { kind: AppDialogHost.FormatHelp; source: \"Gone.qml\" },\n"
                             "  DialogEntry { kind: AppDialogHost.InsecureSubscription;"
                             " source: \"qrc:/qt/qml/Tarvel/App/src/ui/subscriptions/InsecureSubscriptionDialog.qml\" }\n"
                             " ]\n}\n"),
              nullptr)
        << scene->lastErrors().toStdString();
    auto* host = qobject_cast<AppDialogHost*>(scene->root());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->make(AppDialogHost::DialogKind::FormatHelp, host, {}), nullptr);
    QQmlComponent* gone = host->component(AppDialogHost::DialogKind::FormatHelp);
    ASSERT_NE(gone, nullptr);
    EXPECT_TRUE(gone->isError());
    EXPECT_TRUE(gone->errorString().contains("Gone.qml")) << gone->errorString().toStdString();

    EXPECT_NE(host->make(AppDialogHost::DialogKind::InsecureSubscription, host, {}), nullptr);
    EXPECT_EQ(host->make(AppDialogHost::DialogKind::Protection, host, {}), nullptr) << "no entry for the kind";
}

// A dialog belongs to the screen that asked: when the screen goes, so does the open dialog, and
// the wait ends without an outcome.
TEST_F(DialogHostScene, AnOpenDialogGoesWithTheScreenThatAskedForIt) {
    loadSwitched(QStringLiteral("Item { objectName: \"screen\" }"));
    settleDeletes = true;
    auto asking = askDialog(item(QStringLiteral("screen")), {AppDialogHost::DialogKind::InsecureSubscription, {}});
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        QObject* dialog = scene->object(QStringLiteral("insecure-subscription"));
        return dialog && dialog->property("opened").toBool();
    }));
    QPointer<QObject> dialog(scene->object(QStringLiteral("insecure-subscription")));

    dropSwitched();
    EXPECT_TRUE(dialog.isNull());
    const QVariant outcome = test::await(std::move(asking));
    EXPECT_FALSE(outcome.isValid());
}

// The servers page opens on the page stack the asking screen stands in, for the profile given;
// a screen that is no longer shown opens nothing.
TEST_F(DialogHostScene, TheServersPageOpensOnTheStackOfTheScreenThatAsked) {
    ASSERT_NE(scene->loadQml(QByteArrayLiteral("import QtQuick\nimport QtQuick.Controls\nimport Tarvel.App\n"
                                               "Item {\n property bool shown: true\n"
                                               " StackView {\n  id: stack\n  objectName: \"app-pages\"\n"
                                               "  anchors.fill: parent\n"
                                               "  initialItem: Item { objectName: \"base\" }\n }\n"
                                               " DialogHost {}\n}\n")),
              nullptr)
        << scene->lastErrors().toStdString();
    settle();
    QQuickItem* stack = item(QStringLiteral("app-pages"));
    ASSERT_NE(stack, nullptr);

    SubscriptionProfile profile;
    profile.id = QStringLiteral("7");
    profile.name = QStringLiteral("Work");
    openServersPage(item(QStringLiteral("base")), profile);
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return item(QStringLiteral("serversScreen")) != nullptr;
    }));
    EXPECT_EQ(stack->property("depth").toInt(), 2);
    EXPECT_EQ(item(QStringLiteral("serversScreen"))->property("subscriptionId").toString(), "7");
    EXPECT_EQ(item(QStringLiteral("serversScreen"))->property("subscriptionName").toString(), "Work");

    auto gone = std::make_unique<QQuickItem>();
    openServersPage(gone.get(), profile);
    settle();
    EXPECT_EQ(stack->property("depth").toInt(), 2) << "an item in no window opens nothing";
}

} // namespace
} // namespace tarvel
