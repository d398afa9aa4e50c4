/*
 * Runs the theme feed between a real provider container and an offscreen QML scene, and checks the
 * colours and text sizes that come out. Settings are written to a temporary folder, the container
 * loads them asynchronously, and the feed passes the results to the scene's theme inputs, from
 * which the QML bindings take them. The tests read the result from rendered pixels and a label's
 * font. Asset bundles that hold back or break the palette index show which theme applies while
 * loading and after a failure.
 */
#include "answer_gate.h"
#include "app_test_support/map_asset_bundle.h"
#include "app_test_support/store_test_files.h"
#include "data/application/base_providers.h"
#include "data/settings/color_palette_id_notifier.h"
#include "data/application/directory_providers.h"
#include "data/appearance/palette_providers.h"
#include "data/settings/stored_settings.h"
#include "data/settings/ui_scale_manual_notifier.h"
#include "data/appearance/ui_scale_providers.h"
#include "palette/color_palette_catalog.h"
#include "qml/theme.h"
#include "state/provider_container.h"
#include "test_support/async.h"
#include "ui/theme/theme_feed.h"
#include "ui_test_support/qml_scene.h"

#include <QFile>
#include <gtest/gtest.h>

namespace tarvel {
namespace {

using test::QmlScene;

const QString kSettings = QStringLiteral("app_settings.json");

// A swatch of the canvas and a label of the body style, as any screen binds them.
const QByteArray kRoot = R"(
import QtQuick
import Tarvel.Ui
Item {
    Rectangle { objectName: "canvas"; width: 40; height: 40; color: Theme.canvas }
    Text { objectName: "label"; y: 50; text: "Aa"; font.pixelSize: Theme.text.bodyMedium.pixelSize }
}
)";

// The shipped assets, with the palette index held back until the test lets it through.
class HeldIndexAssets final : public AssetBundle {
public:
    explicit HeldIndexAssets(std::shared_ptr<AssetBundle> inner) : m_inner(std::move(inner)) {}

    // Only the index waits at the gate; every other key goes straight to the inner bundle.
    QCoro::Task<QString> loadString(const QString& key) override {
        if (key == ColorPaletteCatalog::kIndexAsset) {
            auto waiting = m_gate.wait();
            co_await waiting;
        }
        auto loading = m_inner->loadString(key);
        co_return co_await loading;
    }
    void release() { m_gate.open(true); }

private:
    std::shared_ptr<AssetBundle> m_inner;
    test::AnswerGate m_gate;
};

// Reads from the Qt resources compiled into the test, so a palette taken from here is the real one
// and not a copy that could drift.
QByteArray shippedAsset(const QString& key) {
    QFile file(QStringLiteral(":/") + key);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << key.toStdString();
    return file.readAll();
}

// The root's wiring: a state graph over a temporary support folder, the scene whose Theme the
// feed drives, and the feed itself.
class ThemeFeedTest : public ::testing::Test {
protected:
    // The feed was built on references to the container and the scene's inputs, so it goes first,
    // and the container is disposed of only then. The container is null when a test ends before
    // start() has made it.
    ~ThemeFeedTest() override {
        feed.reset();
        if (container) {
            container->dispose();
        }
    }

    // The settings file is written before the container exists, so the first read already finds
    // it. The pixel ratio is fixed at 1.3 so that the automatic scale does not depend on the
    // machine's display.
    void start(std::shared_ptr<AssetBundle> assets, const Json& settings, double systemTextScale = 1.0) {
        folder.writeJson(kSettings, settings);
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            appSupportDirProvider.overrideWithValue(folder.path()), assetBundleProvider.overrideWithValue(assets),
            displayPixelRatioProvider.overrideWithValue(1.3)});
        ASSERT_TRUE(scene.loadQml(kRoot)) << scene.lastErrors().toStdString();
        feed = std::make_unique<ThemeFeed>(*container, scene.themeInputs(), systemTextScale);
    }

    // What the canvas shows once any transition has run its course.
    std::uint32_t settledCanvas() {
        // Steps the animations by 200 so that a colour transition is not sampled halfway. The
        // pixel at (20, 20) is the middle of the 40 x 40 swatch.
        scene.stepAnimations(200);
        return scene.pixel({20, 20}).rgba();
    }
    int labelPixelSize() { return scene.item(QStringLiteral("label"))->property("font").value<QFont>().pixelSize(); }

    // Members are destroyed in reverse order, so the scene and the folder outlive the container
    // and the feed that use them.
    test::StoreFolder folder;
    QmlScene scene{QSize(100, 100)};
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<ThemeFeed> feed;
};

TEST_F(ThemeFeedTest, BuiltInPaletteWhileTheCatalogueLoadsThenTheChosenOne) {
    auto assets = std::make_shared<HeldIndexAssets>(std::make_shared<DirectoryAssetBundle>());
    start(assets, {{"paletteId", "forest-moss"}, {"themeMode", "dark"}});
    // The mode loads although the index is still held, so the dark canvas checked next is the
    // built-in palette's and not the chosen one's.
    ASSERT_TRUE(test::spinUntil([&] { return container->read(themeModeProvider).hasValue(); }));
    EXPECT_EQ(settledCanvas(), 0xFF0C0B0Au);
    EXPECT_EQ(scene.themeInputs().palette(), ColorPalette::builtIn());

    assets->release();
    ASSERT_TRUE(test::spinUntil([&] { return container->read(colorPaletteIdProvider).hasValue(); }));
    const ColorPaletteCatalog catalog = test::await(container->future(colorPaletteCatalogProvider));
    const std::uint32_t mossCanvas = catalog.byId(QStringLiteral("forest-moss"))->dark.bg.argb();
    // If both palettes had the same dark canvas, the check after this could pass without the theme
    // having changed.
    ASSERT_NE(mossCanvas, 0xFF0C0B0Au);
    EXPECT_EQ(settledCanvas(), mossCanvas);

    // A later choice moves the theme too.
    test::await(container->notifier(colorPaletteIdProvider)->set(QStringLiteral("ocean-teal")));
    EXPECT_EQ(settledCanvas(), catalog.byId(QStringLiteral("ocean-teal"))->dark.bg.argb());
}

TEST_F(ThemeFeedTest, AFailedCatalogueLeavesTheBuiltInPalette) {
    // The index lists a palette whose file is missing: the whole load fails.
    auto assets = std::make_shared<MapAssetBundle>(std::map<QString, QByteArray>{
        {ColorPaletteCatalog::kIndexAsset, R"({"defaultId":"forest-moss","order":["forest-moss","gone"]})"},
        {ColorPaletteCatalog::kPaletteFolder + "forest-moss.json",
         shippedAsset(ColorPaletteCatalog::kPaletteFolder + "forest-moss.json")},
    });
    start(assets, {{"paletteId", "forest-moss"}, {"themeMode", "light"}});
    // The failed catalogue shows up as an error of the palette id provider, even though the stored
    // id itself is listed and its file exists.
    ASSERT_TRUE(test::spinUntil([&] { return container->read(colorPaletteIdProvider).hasError(); }));
    // The theme is dark until the mode has loaded, so the light canvas can be expected only after
    // this wait.
    ASSERT_TRUE(test::spinUntil([&] { return container->read(themeModeProvider).hasValue(); }));
    EXPECT_EQ(settledCanvas(), 0xFFF6F3EFu);  // the built-in light canvas
    EXPECT_EQ(scene.themeInputs().palette(), ColorPalette::builtIn());
}

TEST_F(ThemeFeedTest, TheModeIsDarkUntilItLoadsAndTheScaleInForceSizesTheText) {
    auto assets = std::make_shared<HeldIndexAssets>(std::make_shared<DirectoryAssetBundle>());
    start(assets, {{"themeMode", "light"}, {"uiScaleManual", 1.5}});
    // Nothing has been read yet: the dark theme at the automatic scale of a ratio-1.3 display (1).
    EXPECT_EQ(scene.themeInputs().themeMode(), std::nullopt);
    // Looks at the theme's target colour, which needs no animation steps or rendered frame, before
    // the test waits for any setting.
    EXPECT_EQ(Theme::of(scene.engine())->target().canvas.argb(), 0xFF0C0B0Au);
    EXPECT_EQ(labelPixelSize(), 14);

    ASSERT_TRUE(test::spinUntil([&] { return container->read(themeModeProvider).hasValue(); }));
    ASSERT_TRUE(test::spinUntil([&] { return container->read(uiScaleManualProvider).hasValue(); }));
    EXPECT_EQ(settledCanvas(), 0xFFF6F3EFu);
    // The body text is 14 at scale 1, so the manual scale of 1.5 gives 21.
    EXPECT_EQ(labelPixelSize(), 21);

    test::await(container->notifier(themeModeProvider)->set(ThemeMode::dark));
    EXPECT_EQ(settledCanvas(), 0xFF0C0B0Au);
    // Clearing the manual scale brings back the automatic one, which is 1 here, and with it the 14
    // pixel label.
    test::await(container->notifier(uiScaleManualProvider)->set(std::nullopt));
    scene.settle();
    EXPECT_EQ(labelPixelSize(), 14);
    // Opens the gate so that a load still waiting for the index can go on and is not left
    // suspended when the test ends.
    assets->release();
}

TEST_F(ThemeFeedTest, ALargeSystemTextScaleDampsTheUiScale) {
    start(std::make_shared<DirectoryAssetBundle>(), {{"uiScaleManual", 1.5}}, 1.5);
    ASSERT_TRUE(test::spinUntil([&] { return container->read(uiScaleManualProvider).hasValue(); }));
    scene.settle();
    const Theme& theme = *Theme::of(scene.engine());
    EXPECT_NEAR(theme.uiScale(), 1.65, 1e-9);  // 1.5 x (1 + 0.5 x 0.2)
    // The icon size follows only the 1.1 that comes from the system text scale; the manual 1.5 is
    // not part of it.
    EXPECT_NEAR(theme.iconSize(), 24 * 1.1, 1e-9);
    EXPECT_EQ(labelPixelSize(), 23);  // 14 x 1.65
}

} // namespace
} // namespace tarvel
