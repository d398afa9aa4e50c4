/*
 * Checks the paw cursors from the drawing up to a live window. The renderer tests turn SVG
 * drawings into tinted, rotated images and compare their size and hot spot with geometry worked
 * out here, while a recording service stands in for the platform so that creations and releases
 * can be counted. Another test covers the Qt cursor service itself. The graph tests run the
 * providers: the theme brightness picks the palette variant that gives the tint, and a new pixel
 * ratio leads to a new pair and the release of the earlier one.
 */
#include "data/settings/app_settings_store.h"
#include "app_test_support/map_asset_bundle.h"
#include "data/application/base_providers.h"
#include "data/appearance/hero_paw_cursors_notifier.h"
#include "data/appearance/palette_providers.h"
#include "data/settings/stored_settings.h"
#include "assets/asset_bundle.h"
#include "palette/color_palette.h"
#include "palette/color_palette_catalog.h"
#include "platform/custom_cursor_service.h"
#include "platform/hero_paw_cursors.h"
#include "theme/theme_mode.h"
#include "ui/root/pixel_ratio_watch.h"

#include "provider_graph_fixture.h"
#include "test_support/async.h"

#include <QGuiApplication>
#include <QPalette>
#include <QPixmap>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace tarvel {
namespace {

/// Records what it is asked to make and release; can refuse the n-th creation.
class RecordingCursorService final : public CustomCursorService {
public:
    struct Made {
        std::uint64_t id;
        QImage image;
        QPoint hotSpot;
        double ratio;
    };

    QCoro::Task<CustomCursor> create(QImage image, QPoint hotSpot, double ratio) override {
        // The count is raised before the comparison, so the first call is 1 and the default
        // refuseCall of 0 refuses nothing. A refused call uses up no id and leaves no entry in
        // made.
        if (++calls == refuseCall) {
            throw std::runtime_error("cursor refused");
        }
        made.push_back({++nextId, image, hotSpot, ratio});
        // The cross is a placeholder shape; the tests tell cursors apart by their ids.
        co_return CustomCursor{nextId, QCursor(Qt::CrossCursor)};
    }
    void release(const CustomCursor& cursor) override { released.push_back(cursor.id); }

    int refuseCall = 0;
    int calls = 0;
    std::uint64_t nextId = 0;
    std::vector<Made> made;
    std::vector<std::uint64_t> released;
};

// Only the primary colour differs from the built-in dark variant, so the tint found in an image
// can be traced to it.
PaletteVariant variantWithPrimary(QRgb primary) {
    PaletteVariant variant = ColorPalette::builtIn().dark;
    variant.brand.primary = Color::fromArgb(primary);
    return variant;
}

/// Where the spec's rotation puts `p` in an image of `w` by `h` turned by -20 degrees, before the
/// canvas is moved to the bounding box.
QPointF turned(QPointF p, double w, double h) {
    // With y growing downwards, a negative angle turns the image anticlockwise on the screen: the
    // middle of the right edge moves up.
    const double t = -20.0 * std::numbers::pi / 180.0;
    const double cx = w / 2, cy = h / 2;
    return {cx + (p.x() - cx) * std::cos(t) - (p.y() - cy) * std::sin(t),
            cy + (p.x() - cx) * std::sin(t) + (p.y() - cy) * std::cos(t)};
}

struct Expected {
    QSize size;
    QPoint hotSpot;
};

/// The rotated canvas and hot spot for an unrotated image of `w` by `h` with the hot spot `spot`.
Expected expectedAfterTurn(double w, double h, QPointF spot) {
    // The corners alone determine the bounding box of a turned rectangle. The hot spot goes last,
    // as points[4], and lies within the image, so it cannot widen the box.
    std::vector<QPointF> points = {turned({0, 0}, w, h), turned({w, 0}, w, h), turned({0, h}, w, h),
                                   turned({w, h}, w, h), turned(spot, w, h)};
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    for (const auto& p : points) {
        minX = std::min(minX, p.x());
        minY = std::min(minY, p.y());
        maxX = std::max(maxX, p.x());
        maxY = std::max(maxY, p.y());
    }
    // Subtracting the box's top left corner moves the turned image to the origin, since turning
    // can push corners to negative coordinates. The size is rounded up so that no partly covered
    // edge is cut off, and the hot spot goes to the nearest pixel.
    const QPointF moved = points[4] - QPointF(minX, minY);
    return {QSize(static_cast<int>(std::ceil(maxX - minX)), static_cast<int>(std::ceil(maxY - minY))),
            QPoint(static_cast<int>(std::lround(moved.x())), static_cast<int>(std::lround(moved.y())))};
}

/// Every opaque pixel is `rgb`, and there are some; partly covered pixels keep its colour too.
void expectTintedIn(const QImage& image, QRgb rgb) {
    // Converted to straight alpha, where a partly covered pixel keeps its full colour;
    // premultiplied storage would scale the channels by the coverage.
    const QImage plain = image.convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    int transparent = 0;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            const QRgb px = plain.pixel(x, y);
            if (qAlpha(px) == 255) {
                ++opaque;
                // A failed ASSERT leaves only this helper, and the calling test goes on.
                ASSERT_EQ(px & 0xFFFFFF, rgb & 0xFFFFFF) << x << "," << y;
            } else if (qAlpha(px) == 0) {
                ++transparent;
            } else if (qAlpha(px) > 128) {
                // Recovering the colour of a premultiplied pixel magnifies rounding: one step is
                // worth about 2 at alpha 129 but about 25 at alpha 10. Hence the tolerance of 3,
                // and hence fainter pixels are not compared.
                ASSERT_NEAR(qRed(px), qRed(rgb), 3) << x << "," << y;
                ASSERT_NEAR(qGreen(px), qGreen(rgb), 3) << x << "," << y;
                ASSERT_NEAR(qBlue(px), qBlue(rgb), 3) << x << "," << y;
            }
        }
    }
    // The two lower bounds rule out a blank image and one filled to its edges, which the colour
    // checks alone would let pass.
    EXPECT_GT(opaque, 200);
    EXPECT_GT(transparent, 200);
}

TEST(PawCursorRenderer, AtRatioTwoBothPawsAre96HighBeforeTheTurnWithTheirHotSpotsMoved) {
    auto service = std::make_shared<RecordingCursorService>();
    PawCursorRenderer renderer(service, std::make_shared<DirectoryAssetBundle>(), [] { return 2.0; });
    auto pair = test::await(renderer.create(variantWithPrimary(0xFF2E7D6Bu)));
    ASSERT_NE(pair, nullptr);
    ASSERT_EQ(service->made.size(), 2u);

    // The drawings are 560 by 870 and 470 by 725 units: scaled to 96 pixels high.
    const Expected open = expectedAfterTurn(std::ceil(560.0 * 96 / 870), 96, {276.0 * 96 / 870, 12.0 * 96 / 870});
    // The widths are rounded up before the turn: 560 * 96 / 870 is 61.8 and becomes 62 for the
    // open paw, 470 * 96 / 725 is 62.2 and becomes 63 for the closed one. The hot spots are scaled
    // without rounding, the open one from (276, 12) to about (30.5, 1.3).
    const Expected closed = expectedAfterTurn(std::ceil(470.0 * 96 / 725), 96, {196.0 * 96 / 725, 10.0 * 96 / 725});
    const struct {
        const char* name;
        Expected expected;
    } paws[] = {{"open", open}, {"closed", closed}};
    // The table follows the order of creation: the open paw is made first, the closed one second.
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(paws[i].name);
        const auto& made = service->made[i];
        EXPECT_EQ(made.image.size(), paws[i].expected.size);
        EXPECT_EQ(made.hotSpot, paws[i].expected.hotSpot);
        EXPECT_DOUBLE_EQ(made.ratio, 2.0);
        expectTintedIn(made.image, 0xFF2E7D6Bu);
        // The hot spot sits on the toe's tip: drawn pixels just below it.
        const QImage plain = made.image.convertToFormat(QImage::Format_ARGB32);
        int covered = 0;
        // One drawn pixel within two columns to either side and four rows down is enough, which
        // leaves room for the rounding of the hot spot.
        for (int dy = 0; dy <= 4; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                covered += qAlpha(plain.pixel(made.hotSpot + QPoint(dx, dy))) > 0 ? 1 : 0;
            }
        }
        EXPECT_GT(covered, 0);
    }

    // The pair owns its cursors: nothing is released while it is in use, and a second dispose must
    // not release the same ids again.
    EXPECT_TRUE(service->released.empty());
    pair->dispose();
    EXPECT_EQ(service->released, (std::vector<std::uint64_t>{1, 2}));
    pair->dispose();
    EXPECT_EQ(service->released.size(), 2u);
}

TEST(PawCursorRenderer, AtRatioOneThePawIs48High) {
    // Scaling 200 units to 48 pixels is a factor of 0.24, so the block becomes 24 wide and the hot
    // spot moves from (50, 0) to (12, 0). The drawing is black and the tint red, so red pixels
    // prove the recolouring.
    const CursorImage open = rasterizeCursorSvg(QByteArrayLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="200"><rect width="100" height="200" fill="#000"/></svg>)"),
                                                {50, 0}, 200, QColor(0xFF, 0, 0), 48);
    // A 24 by 48 block turned by 20 degrees.
    const Expected expected = expectedAfterTurn(24, 48, {12, 0});
    // The turned block measures 24 * cos 20 + 48 * sin 20 = 38.97 by 24 * sin 20 + 48 * cos 20 =
    // 53.31, so the canvas is 39 by 54. The hot spot lands at about (11.28, 4.10), which rounds to
    // (11, 4).
    EXPECT_EQ(open.image.size(), expected.size);
    EXPECT_NEAR(open.hotSpot.x(), expected.hotSpot.x(), 0.5);
    EXPECT_NEAR(open.hotSpot.y(), expected.hotSpot.y(), 0.5);
    expectTintedIn(open.image, 0xFFFF0000u);
}

TEST(PawCursorRenderer, AFailedBuildReleasesWhatWasMadeAndPassesTheFailureOn) {
    {
        SCOPED_TRACE("the service refuses the closed paw");
        auto service = std::make_shared<RecordingCursorService>();
        // The second creation is the closed paw, so the open one already exists when the failure
        // comes and has to be released.
        service->refuseCall = 2;
        PawCursorRenderer renderer(service, std::make_shared<DirectoryAssetBundle>(), [] { return 1.0; });
        EXPECT_THROW((void)test::await(renderer.create(variantWithPrimary(0xFF112233u))), std::runtime_error);
        ASSERT_EQ(service->made.size(), 1u);
        EXPECT_EQ(service->released, (std::vector<std::uint64_t>{1}));
    }
    {
        SCOPED_TRACE("the closed drawing is missing");
        auto service = std::make_shared<RecordingCursorService>();
        // The real open drawing is supplied, so the first cursor is made and the failure comes
        // only when the closed drawing is loaded. Id 1 must then be released although no pair was
        // ever returned.
        QFile open(QStringLiteral(":/assets/cursors/paw-open.svg"));
        ASSERT_TRUE(open.open(QIODevice::ReadOnly));
        auto assets = std::make_shared<MapAssetBundle>(
            std::map<QString, QByteArray>{{QStringLiteral("assets/cursors/paw-open.svg"), open.readAll()}});
        PawCursorRenderer renderer(service, assets, [] { return 1.0; });
        EXPECT_THROW((void)test::await(renderer.create(variantWithPrimary(0xFF112233u))), AssetLoadError);
        EXPECT_EQ(service->released, (std::vector<std::uint64_t>{1}));
    }
    {
        SCOPED_TRACE("the open drawing is not an SVG");
        auto service = std::make_shared<RecordingCursorService>();
        // The very first drawing fails here, before the service is asked for anything, so there is
        // nothing to release.
        auto assets = std::make_shared<MapAssetBundle>(
            std::map<QString, QByteArray>{{QStringLiteral("assets/cursors/paw-open.svg"), "not a drawing"}});
        PawCursorRenderer renderer(service, assets, [] { return 1.0; });
        EXPECT_THROW((void)test::await(renderer.create(variantWithPrimary(0xFF112233u))), std::runtime_error);
        EXPECT_TRUE(service->made.empty());
    }
}

TEST(QtCustomCursorService, TakesTheHotSpotInImagePixelsAtTheGivenRatio) {
    QtCustomCursorService service;
    QImage image(40, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    const CustomCursor made = test::await(service.create(image, QPoint(20, 10), 2.0));
    // QCursor counts in device-independent pixels: half the image's.
    EXPECT_EQ(made.cursor.hotSpot(), QPoint(10, 5));
    // The pixmap keeps all its 40 by 60 pixels and only carries the ratio, so it covers 20 by 30
    // device-independent pixels on the screen.
    EXPECT_DOUBLE_EQ(made.cursor.pixmap().devicePixelRatio(), 2.0);
    EXPECT_EQ(made.cursor.pixmap().size(), QSize(40, 60));
    // A null image is reported as an error and does not yield a cursor without a picture.
    EXPECT_THROW((void)test::await(service.create(QImage(), QPoint(), 1.0)), std::invalid_argument);
}

QByteArray resource(const QString& path) {
    QFile file(QStringLiteral(":/") + path);
    // A function that returns a value cannot use ASSERT, so a file that does not open is recorded
    // as a failure and the helper carries on.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

/// The paw drawings and a one-palette catalogue whose light primary differs from its dark one
/// (the shipped palettes share theirs).
std::shared_ptr<AssetBundle> pawsAndTwoPrimaries() {
    Json palette = Json::parse(resource(ColorPaletteCatalog::kPaletteFolder + "ocean-teal.json").toStdString());
    // With shared primaries, a paw tinted from the wrong variant would look right; changing the
    // light one alone makes the mistake visible.
    palette["light"]["brand"]["primary"] = "#3366CC";
    return std::make_shared<MapAssetBundle>(std::map<QString, QByteArray>{
        {ColorPaletteCatalog::kIndexAsset, R"({"defaultId":"ocean-teal","order":["ocean-teal"]})"},
        {ColorPaletteCatalog::kPaletteFolder + "ocean-teal.json", QByteArray::fromStdString(palette.dump())},
        {QStringLiteral("assets/cursors/paw-open.svg"), resource(QStringLiteral("assets/cursors/paw-open.svg"))},
        {QStringLiteral("assets/cursors/paw-closed.svg"), resource(QStringLiteral("assets/cursors/paw-closed.svg"))},
    });
}

class PawCursorsGraph : public test::ProviderGraphTest {
protected:
    // The application palette is shared by the whole process, and TearDown also runs after a
    // failed assertion, so later tests get the original back.
    void TearDown() override { QGuiApplication::setPalette(m_palette); }

    // Starts from the saved palette each time, so only the window colour changes and successive
    // calls do not build on each other.
    void withPlatform(QColor window) {
        QPalette palette = m_palette;
        palette.setColor(QPalette::Window, window);
        QGuiApplication::setPalette(palette);
    }

    // Taken when the fixture is constructed, before the test body can change the application's
    // palette.
    QPalette m_palette = QGuiApplication::palette();
};

TEST_F(PawCursorsGraph, SystemModeTintsThePawsForThePlatformBrightness) {
    EXPECT_EQ(resolveThemeBrightness(ThemeMode::light), Brightness::light);
    EXPECT_EQ(resolveThemeBrightness(ThemeMode::dark), Brightness::dark);
    folder.writeJson(QStringLiteral("app_settings.json"), Json{{"themeMode", "system"}});
    BrandConfig brand = BrandConfig::builtIn();
    brand.features.pawCursors = true;
    brand.defaultPaletteId = QStringLiteral("ocean-teal");
    auto service = std::make_shared<RecordingCursorService>();
    for (const bool darkPlatform : {true, false}) {
        SCOPED_TRACE(darkPlatform ? "dark platform" : "light platform");
        withPlatform(darkPlatform ? QColor(0x1E, 0x1E, 0x1E) : QColor(0xF2, 0xF2, 0xF2));
        EXPECT_EQ(resolveThemeBrightness(ThemeMode::system), darkPlatform ? Brightness::dark : Brightness::light);
        // The service outlives each round's container, so the images of the previous round are
        // dropped before the new pair is awaited.
        service->made.clear();
        auto& c = make({brandConfigProvider.overrideWithValue(brand), assetBundleProvider.overrideWithValue(pawsAndTwoPrimaries()),
                        customCursorServiceProvider.overrideWithValue(std::shared_ptr<CustomCursorService>(service))});
        auto sub = c.listen(heroPawCursorsProvider, [](auto, const auto&) {});
        // The theme mode is read from the settings file asynchronously, and a pair may be made
        // before it is known. The wait therefore covers the mode as well as the cursors, and the
        // check below looks at the last image made.
        ASSERT_TRUE(test::spinUntil([&] {
            return c.read(themeModeProvider).hasValue() && c.read(heroPawCursorsProvider).hasValue() &&
                   !c.read(heroPawCursorsProvider).isLoading() && service->made.size() >= 2;
        }));
        const ColorPalette palette = c.read(activeColorPaletteProvider);
        const PaletteVariant& variant = darkPlatform ? palette.dark : palette.light;
        // Confirms that the edited catalogue is in use; with the shipped palette both variants
        // would give the same tint and the comparison would prove nothing.
        ASSERT_EQ(palette.light.brand.primary.argb(), 0xFF3366CCu);
        expectTintedIn(service->made.back().image, variant.brand.primary.argb());
        // The subscription is given up before the container it belongs to is disposed.
        sub = {};
        container->dispose();
        container.reset();
    }
}

TEST_F(PawCursorsGraph, AWindowOnADisplayOfAnotherRatioGetsItsPawsMadeAgain) {
    BrandConfig brand = BrandConfig::builtIn();
    brand.features.pawCursors = true;
    brand.defaultPaletteId = QStringLiteral("ocean-teal");
    auto service = std::make_shared<RecordingCursorService>();
    auto& c = make({brandConfigProvider.overrideWithValue(brand), assetBundleProvider.overrideWithValue(pawsAndTwoPrimaries()),
                    customCursorServiceProvider.overrideWithValue(std::shared_ptr<CustomCursorService>(service))});
    auto sub = c.listen(heroPawCursorsProvider, [](auto, const auto&) {});
    QQuickWindow window;
    double ratio = 1;
    // The watch gets its ratio from this function, so assigning to the local variable acts as a
    // move to another display.
    PixelRatioWatch watch(window, c, [&ratio] { return ratio; });
    ASSERT_TRUE(test::spinUntil([&] { return service->made.size() == 2 && !c.read(heroPawCursorsProvider).isLoading(); }));
    EXPECT_DOUBLE_EQ(service->made.back().ratio, 1);

    // The window's next frame on a display of ratio 2: the pair is released and made again. The
    // offscreen platform draws no frame, so the frame's signal is sent here.
    ratio = 2;
    emit window.afterAnimating();
    // Waits for at least four cursors, not exactly four, so a change that rebuilds the pair more
    // than once is accepted too.
    ASSERT_TRUE(test::spinUntil([&] { return service->made.size() >= 4; }));
    // Settled: the pair in use is made for ratio 2 and every earlier pair is released.
    test::spinFor(std::chrono::milliseconds(50));
    const std::size_t made = service->made.size();
    EXPECT_EQ(c.read(mainViewPixelRatioProvider), 2);
    EXPECT_DOUBLE_EQ(service->made[made - 2].ratio, 2);
    EXPECT_DOUBLE_EQ(service->made[made - 1].ratio, 2);
    // Everything but the last two cursors must be gone: with four made, two are released, and with
    // six, four.
    EXPECT_EQ(service->released.size(), made - 2);
    // The paw is 96 pixels high before the turn at ratio 2 and 48 at ratio 1, so the image really
    // was drawn larger and not just labelled with the new ratio.
    EXPECT_GT(service->made[made - 1].image.height(), service->made[0].image.height());

    // The same ratio again makes nothing.
    watch.check();
    // Gives an unwanted rebuild time to show up before the count is compared.
    test::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(service->made.size(), made);
    sub = {};
}

} // namespace
} // namespace tarvel
