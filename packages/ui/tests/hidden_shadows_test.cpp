#include "controls/hero_power_disc.h"
#include "paint/blur_worker.h"
#include "ui_test_support/qml_scene.h"

#include <QThreadPool>
#include <gtest/gtest.h>

using namespace tarvel;
using tarvel::test::QmlScene;

namespace {

// The power button's disc and a soft shadow, under a holder that starts shown or hidden (as on a
// surface built behind the one shown).
QByteArray shadowsScene(bool shown) {
    return QByteArray(R"(
import QtQuick
import Tarvel.Ui
Item {
    Item {
        objectName: "holder"
        anchors.fill: parent
        visible: )") + (shown ? "true" : "false") + R"(
        HeroPowerButton {
            x: 20; y: 20
            size: 160
        }
        SoftShadow {
            x: 210; y: 40
            width: 70; height: 50
            radius: 12
            blur: 18
            offsetY: 6
            color: "#b0000000"
        }
    }
}
)";
}

HeroPowerDisc* shownDisc(QmlScene& scene) {
    return qobject_cast<HeroPowerDisc*>(scene.item(QStringLiteral("hero-disc")));
}

} // namespace

// The blurs of a disc and a shadow nobody sees yet run on a worker; once shown, they look exactly
// as if they had been made shown, whether the worker had finished by then or is waited for.
TEST(HiddenShadowsTest, ShadowsMadeWhileHiddenShowTheSamePictureAndTheDiscIsBlurredOnce) {
    QmlScene reference(QSize(320, 220));
    ASSERT_TRUE(reference.loadQml(shadowsScene(true))) << reference.lastErrors().toStdString();
    const QImage expected = reference.grab();

    for (const bool workerDone : {true, false}) {
        SCOPED_TRACE(workerDone ? "shown after the worker finished" : "shown while the worker may still run");
        QmlScene scene(QSize(320, 220));
        ASSERT_TRUE(scene.loadQml(shadowsScene(false))) << scene.lastErrors().toStdString();
        // A frame paints the hidden items: no blur on the loop's thread.
        (void)scene.grab();
        HeroPowerDisc* disc = shownDisc(scene);
        ASSERT_TRUE(disc);
        EXPECT_EQ(disc->shadowRenders(), 0);
        if (workerDone) {
            blurWorker().waitForDone(30000);
            scene.settle();
            (void)scene.grab();
        }
        scene.object(QStringLiteral("holder"))->setProperty("visible", true);
        const QImage shown = scene.grab();
        EXPECT_TRUE(shown == expected) << "the shown picture differs from one made shown";
        EXPECT_EQ(disc->shadowRenders(), 1);
    }
}
