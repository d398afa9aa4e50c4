// The mascot's peek offscreen: the overlay over the easter-egg controller, with the animations
// stepped by hand and the hold timed by the scene's fake clock.

#include "ui/home/cat_easter_egg_controller.h"
#include "ui/home/cat_peek_overlay_model.h"

#include "test_support/async.h"
#include "ui_test_support/qml_scene.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

using test::QmlScene;

const QByteArray kOverlay = QByteArray("import QtQuick\nimport \"file://") + TARVEL_SOURCE_DIR +
                            "/app/src/ui/home\"\nItem {\n  required property var vm\n"
                            "  CatPeekOverlay { model: vm }\n}\n";

class CatPeekScene : public ::testing::Test {
protected:
    CatPeekScene()
        : container({catEasterEggProvider.overrideWith([this] {
              return std::make_shared<CatEasterEggController>(scene.clock(), [] { return 0.5; });
          })}) {}
    ~CatPeekScene() override {
        delete scene.root();
        container.dispose();
    }

    /// The overlay (300 wide, scale 1) over a new view model.
    void showOverlay() {
        model = new CatPeekOverlayModel(container, scene.clock());
        ASSERT_NE(scene.loadQml(kOverlay, {{"vm", QVariant::fromValue<QObject*>(model)}}), nullptr)
            << scene.lastErrors().toStdString();
        // The model goes with the scene's root.
        model->setParent(scene.root());
    }
    CatEasterEggController& controller() { return *container.notifier(catEasterEggProvider); }
    void fiveTaps() {
        for (int i = 0; i < 5; ++i) {
            scene.advanceClock(std::chrono::milliseconds(200));
            controller().registerHeroTap();
        }
        scene.settle();
    }
    QQuickItem* box() { return scene.item("cat-easter-egg"); }
    /// The box's height for a shaped value `a`: a × reveal × the mascot's full height, which
    /// follows the shipped drawing (120 by 112).
    static double heightAt(double a) { return a * 0.355 * 180 * 112.0 / 120.0; }
    void expectBox(double a) {
        ASSERT_TRUE(box()->isVisible());
        EXPECT_DOUBLE_EQ(box()->width(), 180);
        EXPECT_NEAR(box()->height(), heightAt(a), 0.01);
        // Standing at the bottom centre.
        const QPointF at = box()->mapToScene(QPointF());
        EXPECT_NEAR(at.x(), 60, 0.01);
        EXPECT_NEAR(at.y() + box()->height(), 200, 0.01);
    }

    /// The mascot draws inside the box and nowhere else.
    void expectMascotOnlyInTheBox() {
        const QImage image = scene.grab().convertToFormat(QImage::Format_ARGB32);
        const QRgb background = image.pixel(2, 2);
        const QRectF box = QRectF(this->box()->mapToScene(QPointF()), this->box()->size());
        int inside = 0;
        int outside = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) == background) {
                    continue;
                }
                if (box.adjusted(-1, -1, 1, 1).contains(QPointF(x, y))) {
                    ++inside;
                } else {
                    ++outside;
                }
            }
        }
        EXPECT_GT(inside, 500);
        EXPECT_EQ(outside, 0);
    }

    QmlScene scene{QSize(300, 200)};
    state::ProviderContainer container;
    CatPeekOverlayModel* model = nullptr;
};

TEST_F(CatPeekScene, RisesHoldsAndSinksOnTheirTimes) {
    showOverlay();
    EXPECT_FALSE(box()->isVisible());
    fiveTaps();
    ASSERT_EQ(container.read(catEasterEggProvider).seq, 1);
    ASSERT_DOUBLE_EQ(container.read(catEasterEggProvider).reveal, 0.355);

    // Up in 520 ms, ease-out cubic: half the time is 1 - 0.5³ of the way.
    scene.stepAnimations(260);
    expectBox(0.875);
    scene.stepAnimations(260);
    expectBox(1.0);
    expectMascotOnlyInTheBox();

    // Held 2200 ms.
    scene.advanceClock(std::chrono::milliseconds(2199));
    scene.stepAnimations(100);
    expectBox(1.0);
    scene.advanceClock(std::chrono::milliseconds(1));

    // Down in 480 ms, ease-in cubic on the falling value: half the time shows 0.5³.
    scene.stepAnimations(240);
    expectBox(0.125);
    EXPECT_TRUE(controller().showing());
    scene.stepAnimations(240);
    EXPECT_FALSE(box()->isVisible());
    EXPECT_FALSE(controller().showing());
}

TEST_F(CatPeekScene, ATapSinksItIn200MillisecondsAndTheNextPeekRunsItsUsualTimes) {
    showOverlay();
    fiveTaps();
    scene.stepAnimations(520);
    scene.click(box());
    scene.stepAnimations(100);
    expectBox(0.125);
    scene.stepAnimations(100);
    EXPECT_FALSE(box()->isVisible());
    EXPECT_FALSE(controller().showing());
    // The hold timer was cancelled: its time passing changes nothing.
    scene.advanceClock(std::chrono::milliseconds(3000));
    scene.stepAnimations(50);
    EXPECT_FALSE(box()->isVisible());

    fiveTaps();
    ASSERT_EQ(container.read(catEasterEggProvider).seq, 2);
    scene.stepAnimations(520);
    expectBox(1.0);
    scene.advanceClock(std::chrono::milliseconds(2200));
    scene.stepAnimations(240);
    expectBox(0.125);
    scene.stepAnimations(240);
    EXPECT_FALSE(box()->isVisible());
}

TEST_F(CatPeekScene, AnOverlayThatGoesAwayMidPeekCompletesIt) {
    showOverlay();
    fiveTaps();
    scene.stepAnimations(300);
    ASSERT_TRUE(controller().showing());
    delete scene.root();
    EXPECT_FALSE(controller().showing());

    // A new overlay does not replay the old peek, and the next five taps raise a new one.
    showOverlay();
    scene.stepAnimations(520);
    EXPECT_FALSE(box()->isVisible());
    fiveTaps();
    EXPECT_EQ(container.read(catEasterEggProvider).seq, 2);
    scene.stepAnimations(520);
    expectBox(1.0);
}

TEST_F(CatPeekScene, TheMascotIsAtMost230WideTimesTheScale) {
    model = new CatPeekOverlayModel(container, scene.clock());
    model->setOverlayWidth(1000);
    EXPECT_DOUBLE_EQ(model->mascotWidth(), 230);
    model->setUiScale(0.8);
    EXPECT_DOUBLE_EQ(model->mascotWidth(), 184);
    EXPECT_DOUBLE_EQ(model->mascotHeight(), 184 * 569.0 / 452.0) << "the design's drawing until told";
    model->setMascotAspect(112.0 / 120.0);
    EXPECT_DOUBLE_EQ(model->mascotHeight(), 184 * 112.0 / 120.0);
    model->setMascotAspect(0);
    EXPECT_DOUBLE_EQ(model->mascotHeight(), 184 * 112.0 / 120.0);
    model->setOverlayWidth(300);
    EXPECT_DOUBLE_EQ(model->mascotWidth(), 180);
    delete model;
}

} // namespace
} // namespace tarvel
