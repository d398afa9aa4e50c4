/*
 * Tests the scene helper itself: loading QML text, finding items by object name, sending pointer
 * and key input, reading pixels and comparing images. A fake view model closes the loop, as a tap
 * in QML calls it, its signal updates a bound text, and a timer on the scene's clock changes that
 * text again. The tests move the clock and the animations forward by hand, so nothing depends on
 * real time passing.
 */
#include "ui_test_support/qml_scene.h"

#include <QObject>
#include <QQmlProperty>
#include <gtest/gtest.h>

using namespace tarvel;
using tarvel::test::QmlScene;

namespace {

// A fake view model of the kind screens bind to: an input, an action and a timer on the clock.
class FakeViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
public:
    // Has to be given the scene's own clock, or advancing the scene would not reach the timer.
    explicit FakeViewModel(std::shared_ptr<Clock> clock) : m_clock(std::move(clock)) {}
    QString status() const { return m_status; }
    Q_INVOKABLE void press() {
        // The value is set before the signal, because the binding reads the property again when
        // the signal arrives.
        m_status = QStringLiteral("pressed");
        emit statusChanged();
        // Three seconds on the injected clock, which a test reaches by advancing it 2999 ms and
        // then 1 ms more.
        m_timer = m_clock->singleShot(std::chrono::seconds(3), [this] {
            m_status = QStringLiteral("done");
            emit statusChanged();
        });
    }
signals:
    void statusChanged();

private:
    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<TimerHandle> m_timer;
    QString m_status = QStringLiteral("idle");
};

// "viewModel" is a required property, so loading without it fails, while "title" has a default.
// The button's colour makes hovering visible in a pixel, and the fader's Behavior turns a write to
// its opacity into a 100 ms animation.
const QByteArray kScreen = R"(
import QtQuick
Rectangle {
    id: screen
    required property QtObject viewModel
    property string title: "untitled"
    color: "#204060"
    Rectangle {
        objectName: "button"; x: 10; y: 10; width: 40; height: 20
        color: hover.hovered ? "#FF0000" : "#00FF00"
        HoverHandler { id: hover }
        TapHandler { onTapped: screen.viewModel.press() }
    }
    Text { objectName: "status"; y: 40; text: screen.viewModel.status }
    TextInput { objectName: "field"; y: 60; width: 80; height: 20 }
    Rectangle {
        objectName: "fader"; x: 60; y: 10; width: 20; height: 20; color: "#FFFFFF"
        Behavior on opacity { NumberAnimation { duration: 100 } }
    }
}
)";

} // namespace

TEST(QmlSceneTest, DrivesAScreenWithAFakeViewModel) {
    QmlScene scene(QSize(120, 90));
    // The scene takes over ownership, so the reference is good for as long as the scene lives.
    FakeViewModel& viewModel = *scene.own(std::make_unique<FakeViewModel>(scene.clock()));
    QQuickItem* root = scene.loadQml(kScreen, {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(&viewModel)},
                                               {QStringLiteral("title"), QStringLiteral("Home")}});
    ASSERT_TRUE(root) << scene.lastErrors().toStdString();
    EXPECT_EQ(root->property("title").toString(), QStringLiteral("Home"));
    // The QML gives its root no size, so this one comes from the scene.
    EXPECT_EQ(root->size(), QSizeF(120, 90));
    ASSERT_TRUE(scene.item(QStringLiteral("button")));
    EXPECT_EQ(scene.item(QStringLiteral("nothing")), nullptr);

    // The middle of the button: 10 + 40 / 2 across and 10 + 20 / 2 down.
    EXPECT_EQ(scene.pixel({30, 20}).rgba(), 0xFF00FF00u);
    scene.hover(QStringLiteral("button"));
    EXPECT_EQ(scene.pixel({30, 20}).rgba(), 0xFFFF0000u);

    scene.click(QStringLiteral("button"));
    EXPECT_EQ(scene.item(QStringLiteral("status"))->property("text").toString(), QStringLiteral("pressed"));
    // One millisecond short of the timer, so the text must not have changed yet; the next step
    // lands exactly on it.
    scene.advanceClock(std::chrono::milliseconds(2999));
    EXPECT_EQ(viewModel.status(), QStringLiteral("pressed"));
    scene.advanceClock(std::chrono::milliseconds(1));
    EXPECT_EQ(scene.item(QStringLiteral("status"))->property("text").toString(), QStringLiteral("done"));

    scene.type(QStringLiteral("field"), QStringLiteral("abc"));
    // Names no item: the key goes to the field that was just typed into.
    scene.key(Qt::Key_Backspace);
    EXPECT_EQ(scene.item(QStringLiteral("field"))->property("text").toString(), QStringLiteral("ab"));
}

TEST(QmlSceneTest, StepsAnimationsByHand) {
    QmlScene scene(QSize(120, 90));
    auto* viewModel = scene.own(std::make_unique<FakeViewModel>(scene.clock()));
    ASSERT_TRUE(scene.loadQml(kScreen, {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(viewModel)}}));
    QQuickItem* fader = scene.item(QStringLiteral("fader"));
    // Through QML's property system, as a binding would: a Behavior sees only such writes.
    QQmlProperty::write(fader, QStringLiteral("opacity"), 0.0);
    // Half of the 100 ms. A NumberAnimation is linear by default, so the opacity is near 0.5, with
    // some room for how the steps fall.
    scene.stepAnimations(50);
    EXPECT_NEAR(fader->opacity(), 0.5, 0.05);
    scene.stepAnimations(50);
    EXPECT_DOUBLE_EQ(fader->opacity(), 0);
}

TEST(QmlSceneTest, ComparesWithAReferenceImage) {
    QmlScene scene(QSize(16, 16));
    ASSERT_TRUE(scene.loadQml(R"(
import QtQuick
Rectangle {
    color: "#0C0B0A"
    Rectangle { x: 4; y: 4; width: 8; height: 8; radius: 4; color: "#E5AB6F" }
}
)"));
    const QImage image = scene.grab();
    QString why;
    // On a mismatch the reason is left in the string, which the failure message then prints.
    EXPECT_TRUE(test::matchesReference(image, QStringLiteral(TARVEL_UI_SOURCE_DIR "/tests/fixtures/scene_dot.png"), &why))
        << why.toStdString();
    // One step per channel is tolerated, two are not.
    QImage nudged = image.convertToFormat(QImage::Format_ARGB32);
    // Raises all three channels of #0C0B0A by one, the largest difference that still matches by
    // default.
    nudged.setPixelColor(0, 0, QColor(0x0D, 0x0C, 0x0B));
    EXPECT_TRUE(test::imagesMatch(nudged, image));
    // Red goes from 0C to 0E while green and blue stay as they were: a single channel two steps
    // off is enough to fail.
    nudged.setPixelColor(0, 0, QColor(0x0E, 0x0B, 0x0A));
    EXPECT_FALSE(test::imagesMatch(nudged, image, 1, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("pixel 0,0"))) << why.toStdString();
}

TEST(QmlSceneTest, FindsItemsInPopupsAndTheOverlay) {
    QmlScene scene(QSize(120, 90));
    QQuickItem* root = scene.loadQml(R"(
import QtQuick
import QtQuick.Templates as T
Item {
    id: root
    property int taps: 0
    T.Popup {
        id: sheet
        width: 60; height: 40
        contentItem: Rectangle {
            objectName: "sheetBody"; color: "#FF0000"
            TapHandler { onTapped: root.taps++ }
        }
    }
    Component { id: toast; Rectangle { objectName: "toast"; width: 20; height: 20 } }
    function openSheet() { sheet.open() }
    function showToast() { toast.createObject(T.Overlay.overlay) }
}
)");
    ASSERT_TRUE(root) << scene.lastErrors().toStdString();
    // Closed: its contents are found all the same.
    ASSERT_TRUE(scene.item(QStringLiteral("sheetBody")));
    QMetaObject::invokeMethod(root, "openSheet");
    // Lets the popup finish opening before the click is sent to its contents.
    scene.settle();
    scene.click(QStringLiteral("sheetBody"));
    EXPECT_EQ(root->property("taps").toInt(), 1);
    // Made straight into the overlay, outside the root.
    EXPECT_EQ(scene.item(QStringLiteral("toast")), nullptr);
    // The created item hangs under the window's overlay layer, so a search that started at the
    // root item would miss it.
    QMetaObject::invokeMethod(root, "showToast");
    EXPECT_TRUE(scene.item(QStringLiteral("toast")));
}

#include "qml_scene_test.moc"
