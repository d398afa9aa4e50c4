#include "controls/hero_power_disc.h"
#include "controls/painted_image_item.h"
#include "ui_test_support/qml_scene.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace tarvel;
using tarvel::test::QmlScene;

namespace {

// A power button inside a hidden block, and a transparent shadow under a pill.
const QByteArray kScene = R"(
import QtQuick
import Tarvel.Ui
Rectangle {
    color: "white"
    Item {
        objectName: "block"
        visible: false
        HeroPowerButton { x: 10; y: 10; size: 100; heroState: Hero.Idle; actionLabel: "Connect" }
    }
    SoftShadow {
        objectName: "shadow"
        x: 150; y: 20; width: 80; height: 30
        radius: 15; blur: 8; offsetY: 2
        color: Qt.rgba(0, 0, 0, 0.6)
        opacity: 0
    }
}
)";

PaintedImageItem* canvasOf(QQuickItem* shadow) {
    return shadow->childItems().isEmpty() ? nullptr : dynamic_cast<PaintedImageItem*>(shadow->childItems().first());
}

} // namespace

TEST(PaintedImageItemTest, ContentsNotShownArePaintedWhenTheyShowAndThenKept) {
    QmlScene scene(QSize(260, 140));
    ASSERT_TRUE(scene.loadQml(kScene)) << scene.lastErrors().toStdString();
    auto* disc = qobject_cast<HeroPowerDisc*>(scene.item(QStringLiteral("hero-disc")));
    QQuickItem* shadow = scene.item(QStringLiteral("shadow"));
    ASSERT_TRUE(disc && shadow && canvasOf(shadow));
    const QPointF discCentre = disc->mapToScene(QPointF(50, 50));
    const QPointF belowPill = shadow->mapToScene(QPointF(40, 31));

    (void)scene.grab();
    EXPECT_EQ(disc->paints(), 0);
    EXPECT_EQ(canvasOf(shadow)->paints(), 0);
    EXPECT_EQ(scene.pixel(belowPill), QColor(Qt::white));

    scene.item(QStringLiteral("block"))->setVisible(true);
    shadow->setOpacity(1);
    (void)scene.grab();
    EXPECT_EQ(disc->paints(), 1);
    EXPECT_EQ(canvasOf(shadow)->paints(), 1);
    EXPECT_NE(scene.pixel(discCentre), QColor(Qt::white));
    EXPECT_LT(scene.pixel(belowPill).lightness(), 230);

    // Frames without a change, or hiding and showing again, paint nothing anew.
    scene.item(QStringLiteral("block"))->setVisible(false);
    shadow->setOpacity(0);
    (void)scene.grab();
    scene.item(QStringLiteral("block"))->setVisible(true);
    shadow->setOpacity(1);
    (void)scene.grab();
    (void)scene.grab();
    EXPECT_EQ(disc->paints(), 1);
    EXPECT_EQ(canvasOf(shadow)->paints(), 1);
    EXPECT_LT(scene.pixel(belowPill).lightness(), 230);

    // A change of input paints once more.
    disc->setHovering(true);
    (void)scene.grab();
    EXPECT_EQ(disc->paints(), 2);
}

namespace {

// Counts its paints' slow part being got ready while it is not shown.
class PreparingItem final : public PaintedImageItem {
public:
    using PaintedImageItem::PaintedImageItem;
    void paint(QPainter* painter) override { painter->fillRect(QRectF(0, 0, width(), height()), Qt::red); }
    int prepared = 0;
    qreal preparedRatio = 0;

protected:
    void prepareWhileHidden(qreal pixelRatio) override {
        ++prepared;
        preparedRatio = pixelRatio;
    }
};

} // namespace

// What a hidden item will need is asked for while it is out of date, not once it is up to date,
// and never in place of the paint that shows it.
TEST(PaintedImageItemTest, AHiddenItemOutOfDateIsAskedToGetReadyBeforeItShows) {
    QmlScene scene(QSize(100, 100));
    ASSERT_TRUE(scene.loadQml("import QtQuick\nRectangle { color: \"white\" }"));
    auto* item = new PreparingItem(scene.root());
    item->setSize(QSizeF(40, 40));
    item->setVisible(false);

    (void)scene.grab();
    EXPECT_GE(item->prepared, 1);
    EXPECT_EQ(item->preparedRatio, scene.window().effectiveDevicePixelRatio());
    EXPECT_EQ(item->paints(), 0);

    item->setVisible(true);
    const QImage shown = scene.grab();
    EXPECT_EQ(item->paints(), 1);
    EXPECT_EQ(QColor(shown.pixel(20, 20)), QColor(Qt::red));

    // Hidden again but up to date: nothing to get ready.
    const int before = item->prepared;
    item->setVisible(false);
    (void)scene.grab();
    EXPECT_EQ(item->prepared, before);
}
