#include "assets/asset_bundle.h"
#include "palette/color_palette_catalog.h"
#include "qml/theme.h"
#include "test_support/async.h"
#include "ui_test_support/qml_scene.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

using namespace tarvel;
using tarvel::test::QmlScene;

namespace {

// A swatch bound to the theme's canvas and a text of the body style.
const QByteArray kSwatch = R"(
import QtQuick
import Tarvel.Ui
Item {
    Rectangle { objectName: "swatch"; width: 40; height: 40; color: Theme.canvas }
    Rectangle { objectName: "card"; x: 40; width: 40; height: 40; color: Theme.surfaces.card }
    Text { objectName: "label"; y: 50; text: "Aa"; font.pixelSize: Theme.text.bodyMedium.pixelSize
           color: Theme.scheme.onSurface }
}
)";

std::uint32_t argbAt(QmlScene& scene, QPointF point) {
    return scene.pixel(point).rgba();
}

std::uint32_t swatchColor(QmlScene& scene) {
    return scene.item(QStringLiteral("swatch"))->property("color").value<QColor>().rgba();
}

} // namespace

TEST(ThemeSceneTest, DarkBuiltInThemeUntilTheModeLoads) {
    QmlScene scene(QSize(100, 100));
    ASSERT_TRUE(scene.loadQml(kSwatch)) << scene.lastErrors().toStdString();
    EXPECT_EQ(argbAt(scene, {20, 20}), 0xFF0C0B0Au);
    EXPECT_EQ(argbAt(scene, {60, 20}), 0xFF1A1816u);
}

TEST(ThemeSceneTest, ModeChangeMovesLinearlyOver200Milliseconds) {
    QmlScene scene(QSize(100, 100));
    ASSERT_TRUE(scene.loadQml(kSwatch)) << scene.lastErrors().toStdString();
    scene.themeInputs().setThemeMode(ThemeMode::light);
    scene.stepAnimations(100);
    const Color half = Color::lerp(Color::fromArgb(0xFF0C0B0A), Color::fromArgb(0xFFF6F3EF), 0.5);
    const QColor middle = scene.pixel({20, 20});
    EXPECT_NEAR(middle.red(), half.r * 255, 1.5);
    EXPECT_NEAR(middle.green(), half.g * 255, 1.5);
    EXPECT_NE(middle.rgba(), 0xFF0C0B0Au);
    EXPECT_NE(middle.rgba(), 0xFFF6F3EFu);
    scene.stepAnimations(100);
    EXPECT_EQ(argbAt(scene, {20, 20}), 0xFFF6F3EFu);
    EXPECT_EQ(argbAt(scene, {60, 20}), 0xFFFFFFFFu);
    EXPECT_EQ(swatchColor(scene), 0xFFF6F3EFu);
}

TEST(ThemeSceneTest, TextStylesAndLimitsFollowTheScale) {
    QmlScene scene(QSize(100, 100));
    ASSERT_TRUE(scene.loadQml(kSwatch)) << scene.lastErrors().toStdString();
    QQuickItem* label = scene.item(QStringLiteral("label"));
    const int base = label->property("font").value<QFont>().pixelSize();
    EXPECT_EQ(base, 14);
    scene.themeInputs().setUiScale(2);
    scene.settle();
    EXPECT_EQ(label->property("font").value<QFont>().pixelSize(), 2 * base);
    Theme* theme = Theme::of(scene.engine());
    EXPECT_DOUBLE_EQ(theme->iconSize(), 48);
    scene.themeInputs().setUiScale(1.3);
    EXPECT_DOUBLE_EQ(theme->dialogMinWidth(), 364);
    EXPECT_DOUBLE_EQ(theme->dialogMaxWidth(), 728);
}

TEST(ThemeSceneTest, BuiltInPaletteUntilTheCatalogueHasLoaded) {
    QmlScene scene(QSize(100, 100));
    ASSERT_TRUE(scene.loadQml(kSwatch)) << scene.lastErrors().toStdString();
    const QString chosen = QStringLiteral("ocean-teal");
    // Loading: no catalogue yet.
    scene.themeInputs().setPalette(activePaletteFor(nullptr, chosen));
    scene.stepAnimations(200);
    EXPECT_EQ(swatchColor(scene), 0xFF0C0B0Au);

    // A failed load gives no catalogue, not the part read before the failure: here the chosen
    // palette reads well and the one after it is missing.
    QTemporaryDir broken;
    const QString folder = broken.filePath(ColorPaletteCatalog::kPaletteFolder);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::copy(QStringLiteral(":/") + ColorPaletteCatalog::kPaletteFolder + chosen + QStringLiteral(".json"),
                            folder + chosen + QStringLiteral(".json")));
    QFile index(broken.filePath(ColorPaletteCatalog::kIndexAsset));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write(R"({"defaultId":"ocean-teal","order":["ocean-teal","gone"]})");
    index.close();
    std::optional<ColorPaletteCatalog> failed;
    try {
        failed = test::await(ColorPaletteCatalog::loadFromAssets(std::make_shared<DirectoryAssetBundle>(broken.path())));
    } catch (const AssetLoadError&) {
    }
    ASSERT_FALSE(failed.has_value());
    scene.themeInputs().setPalette(activePaletteFor(failed ? &*failed : nullptr, chosen));
    scene.stepAnimations(200);
    EXPECT_EQ(swatchColor(scene), 0xFF0C0B0Au);

    // Loaded: the chosen palette, after the transition.
    const ColorPaletteCatalog catalog =
        test::await(ColorPaletteCatalog::loadFromAssets(std::make_shared<DirectoryAssetBundle>()));
    scene.themeInputs().setPalette(activePaletteFor(&catalog, chosen));
    scene.stepAnimations(200);
    EXPECT_EQ(swatchColor(scene), catalog.byId(chosen)->dark.bg.argb());
    EXPECT_NE(swatchColor(scene), 0xFF0C0B0Au);
}

TEST(ThemeSceneTest, SystemModeFollowsTheApplicationPalette) {
    QmlScene scene(QSize(100, 100));
    ASSERT_TRUE(scene.loadQml(kSwatch)) << scene.lastErrors().toStdString();
    const QPalette before = QGuiApplication::palette();
    QPalette light = before;
    light.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    QGuiApplication::setPalette(light);
    scene.themeInputs().setThemeMode(ThemeMode::system);
    scene.stepAnimations(200);
    EXPECT_EQ(swatchColor(scene), 0xFFF6F3EFu);
    QGuiApplication::setPalette(dark);
    scene.stepAnimations(200);
    EXPECT_EQ(swatchColor(scene), 0xFF0C0B0Au);
    QGuiApplication::setPalette(before);
}

TEST(ThemeSceneTest, RolesExtensionsAndHelpersReachQml) {
    QmlScene scene(QSize(100, 100));
    QQuickItem* root = scene.loadQml(R"(
import QtQuick
import Tarvel.Ui
Item {
    property color primary: Theme.scheme.primary
    property color power: Theme.brand.power
    property color idle: Theme.conn.idle
    property color nose: Theme.mascot.nose
    property color limbal: Theme.eye.limbalRing
    property color filled: Theme.buttons.filledBackground
    property color fill: Theme.toneFill(Theme.conn.warning, Theme.surfaces.card)
    property bool dark: Theme.dark
}
)");
    ASSERT_TRUE(root) << scene.lastErrors().toStdString();
    auto argb = [&](const char* name) { return root->property(name).value<QColor>().rgba(); };
    const PaletteVariant& v = ColorPalette::builtIn().dark;
    EXPECT_EQ(argb("primary"), v.brand.primary.argb());
    EXPECT_EQ(argb("power"), 0xFF7FC9A0u);
    EXPECT_EQ(argb("idle"), v.conn.idle.argb());
    EXPECT_EQ(argb("nose"), v.mascot.nose.argb());
    EXPECT_EQ(argb("limbal"), v.eye.limbalRing.argb());
    EXPECT_EQ(argb("filled"), v.brand.primary.argb());
    EXPECT_EQ(argb("fill"), ConnColors::toneFill(v.conn.warning, v.surfaces.card, true).argb());
    EXPECT_TRUE(root->property("dark").toBool());
}
