/*
 * Checks the appearance settings from the file on disk to the values the interface reads: theme,
 * palette, view mode, scale and paw cursors. Each test builds a Graph, a provider container over
 * its own settings folder, writes the file first and then awaits a provider's future to have it
 * loaded. Derived providers, such as the active palette or the effective scale, are read directly,
 * so the settings they depend on are awaited before them. Setters publish the new value at once
 * and complete when it is saved. A stored value that cannot be used gives way to a default, while
 * a failed save reaches the caller.
 */
#include "app_test_support/map_asset_bundle.h"
#include "app_test_support/profile_builder.h"
#include "data/application/base_providers.h"
#include "data/settings/color_palette_id_notifier.h"
#include "data/application/directory_providers.h"
#include "data/appearance/hero_paw_cursors_notifier.h"
#include "data/stores/json/json_file_error.h"
#include "data/appearance/palette_providers.h"
#include "data/settings/stored_settings.h"
#include "data/subscriptions/subscription_providers.h"
#include "data/settings/ui_scale_manual_notifier.h"
#include "data/appearance/ui_scale_providers.h"
#include "data/appearance/view_mode_providers.h"
#include "state/provider_container.h"

#include "app_test_support/store_test_files.h"
#include "test_support/async.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace tarvel {
namespace {

using test::StoreFolder;

const QString kMain = QStringLiteral("app_settings.json");

// Reads a palette from the resources built into the program. A missing one is reported here and
// gives empty content.
QByteArray shippedPalette(const QString& id) {
    QFile file(QStringLiteral(":/") + ColorPaletteCatalog::kPaletteFolder + id + ".json");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << id.toStdString();
    return file.readAll();
}

/// A catalogue of three shipped palettes with "ocean-teal" as its default.
std::shared_ptr<AssetBundle> fixtureCatalogue(QByteArray oceanTeal = shippedPalette("ocean-teal")) {
    // The argument replaces only the content behind ocean-teal.json. The index and the other two
    // palettes stay good, so one bad file can be tried within an otherwise valid catalogue.
    return std::make_shared<MapAssetBundle>(std::map<QString, QByteArray>{
        {ColorPaletteCatalog::kIndexAsset,
         R"({"defaultId":"ocean-teal","order":["ocean-teal","powder-blush","forest-moss"]})"},
        {ColorPaletteCatalog::kPaletteFolder + "ocean-teal.json", oceanTeal},
        {ColorPaletteCatalog::kPaletteFolder + "powder-blush.json", shippedPalette("powder-blush")},
        {ColorPaletteCatalog::kPaletteFolder + "forest-moss.json", shippedPalette("forest-moss")},
    });
}

// Starts from the built-in brand, so only the default palette and the cursor feature differ
// between tests.
BrandConfig brandWith(const QString& defaultPaletteId, bool pawCursors = false) {
    BrandConfig brand = BrandConfig::builtIn();
    brand.defaultPaletteId = defaultPaletteId;
    brand.features.pawCursors = pawCursors;
    return brand;
}

// The container and the folder its settings live in. The folder is declared first and therefore
// destroyed last, after the container that writes to it.
struct Graph {
    explicit Graph(std::vector<state::Override> extra = {}) {
        // Added to the caller's overrides, so each graph keeps its settings in its own folder.
        extra.push_back(appSupportDirProvider.overrideWithValue(dir.path()));
        container = std::make_unique<state::ProviderContainer>(std::move(extra));
    }
    // A test may have disposed the container already, so a second dispose must do no harm.
    ~Graph() { container->dispose(); }
    // A file that was not written yet reads as an empty object.
    [[nodiscard]] Json settings() const { return dir.readJson(kMain).value_or(Json::object()); }

    StoreFolder dir;
    std::unique_ptr<state::ProviderContainer> container;
};

TEST(UiSettings, EachKeyReadsItsValueByExactNameElseItsDefault) {
    struct Case {
        const char* key;
        Json stored;
        // Returns text for every setting, so values of different types fit into one table; "none"
        // means that nothing is set.
        std::function<QString(state::ProviderContainer&)> read;
        QString expected;
    };
    auto theme = [](state::ProviderContainer& c) { return themeModeName(test::await(c.future(themeModeProvider))); };
    auto view = [](state::ProviderContainer& c) {
        auto mode = test::await(c.future(pinnedViewModeProvider));
        return mode ? viewModeName(*mode) : QStringLiteral("none");
    };
    auto scale = [](state::ProviderContainer& c) {
        auto s = test::await(c.future(uiScaleManualProvider));
        return s ? QString::number(*s) : QStringLiteral("none");
    };
    // A null value means the key is not written at all. Names must match exactly, so "Light" gives
    // the default theme. A scale must be a number above zero, which rules out the text "1.2" as
    // well as 0 and -0.5.
    const std::vector<Case> cases = {
        {"themeMode", Json(), theme, "dark"},          {"themeMode", "light", theme, "light"},
        {"themeMode", "system", theme, "system"},      {"themeMode", "Light", theme, "dark"},
        {"themeMode", 1, theme, "dark"},               {"viewMode", Json(), view, "none"},
        {"viewMode", "advanced", view, "advanced"},    {"viewMode", "Advanced", view, "none"},
        {"viewMode", "", view, "none"},                {"uiScaleManual", Json(), scale, "none"},
        {"uiScaleManual", 1, scale, "1"},              {"uiScaleManual", 1.25, scale, "1.25"},
        {"uiScaleManual", "1.2", scale, "none"},       {"uiScaleManual", 0, scale, "none"},
        {"uiScaleManual", -0.5, scale, "none"},
    };
    for (const auto& c : cases) {
        Graph g;
        if (!c.stored.is_null()) {
            g.dir.writeJson(kMain, {{c.key, c.stored}});
        }
        EXPECT_EQ(c.read(*g.container), c.expected) << c.key << " " << c.stored.dump();
    }
    // An integer reads as a real.
    Graph g;
    g.dir.writeJson(kMain, {{"uiScaleManual", 1}});
    const std::optional<double> one = test::await(g.container->future(uiScaleManualProvider));
    ASSERT_TRUE(one);
    EXPECT_EQ(*one, 1.0);
}

TEST(UiSettings, ASetIsPublishedAndSavedAndNoneRemovesTheKey) {
    Graph g;
    // The key "other" belongs to no setting here and must survive every save.
    g.dir.writeJson(kMain, {{"other", 1}, {"viewMode", "simple"}, {"uiScaleManual", 1.1}});
    auto& c = *g.container;
    ASSERT_EQ(test::await(c.future(pinnedViewModeProvider)), ViewMode::simple);
    ASSERT_EQ(test::await(c.future(uiScaleManualProvider)), 1.1);

    auto theming = c.notifier(themeModeProvider)->set(ThemeMode::light);
    // Read before the save is awaited: the new value is visible at once.
    EXPECT_EQ(c.read(themeModeProvider).value(), ThemeMode::light);
    test::await(std::move(theming));
    EXPECT_EQ(g.settings().value("themeMode", ""), "light");

    test::await(c.notifier(pinnedViewModeProvider)->set(ViewMode::advanced));
    EXPECT_EQ(g.settings().value("viewMode", ""), "advanced");
    test::await(c.notifier(pinnedViewModeProvider)->set(std::nullopt));
    test::await(c.notifier(uiScaleManualProvider)->set(std::nullopt));
    // Clearing publishes an empty optional. The provider still has a value, and that value says
    // that nothing is pinned.
    ASSERT_TRUE(c.read(pinnedViewModeProvider).hasValue());
    EXPECT_EQ(*c.read(pinnedViewModeProvider).value(), std::nullopt);
    // The whole file is compared, so a cleared setting has to vanish from it; a null left in its
    // place would fail.
    EXPECT_EQ(g.settings(), (Json{{"other", 1}, {"themeMode", "light"}}));
}

TEST(UiSettings, AFailedSaveReachesTheCallerAndTheValueStays) {
    Graph g({assetBundleProvider.overrideWithValue(fixtureCatalogue())});
    g.dir.writeJson(kMain, {{"themeMode", "dark"}, {"paletteId", "ocean-teal"}});
    auto& c = *g.container;
    ASSERT_EQ(test::await(c.future(themeModeProvider)), ThemeMode::dark);
    ASSERT_EQ(test::await(c.future(colorPaletteIdProvider)), "ocean-teal");
    // A folder in the place of the temporary file makes every later save in this graph fail.
    ASSERT_TRUE(QDir(g.dir.path()).mkpath(kMain + ".tmp/blocker"));
    EXPECT_THROW(test::await(c.notifier(themeModeProvider)->set(ThemeMode::system)), JsonFileError);
    EXPECT_THROW(test::await(c.notifier(colorPaletteIdProvider)->set("forest-moss")), JsonFileError);
    // The choice stays in effect for the running program although it could not be stored, and the
    // file keeps its old content.
    EXPECT_EQ(c.read(themeModeProvider).value(), ThemeMode::system);
    EXPECT_EQ(c.read(activeColorPaletteProvider).id, "forest-moss");
    EXPECT_EQ(g.settings(), (Json{{"themeMode", "dark"}, {"paletteId", "ocean-teal"}}));
}

// Reading the id is enough to replace a retired one: "dusty-rose" is mapped to "powder-blush" and
// the file is rewritten, with its other keys kept.
TEST(PaletteId, ARetiredIdIsRewrittenInTheFileOnTheFirstBuild) {
    Graph g({assetBundleProvider.overrideWithValue(fixtureCatalogue())});
    g.dir.writeJson(kMain, {{"paletteId", "dusty-rose"}, {"other", true}});
    EXPECT_EQ(test::await(g.container->future(colorPaletteIdProvider)), "powder-blush");
    EXPECT_EQ(g.settings(), (Json{{"paletteId", "powder-blush"}, {"other", true}}));
    EXPECT_EQ(g.container->read(activeColorPaletteProvider).id, "powder-blush");
    EXPECT_EQ(ColorPaletteIdNotifier::replacementOf("sunset-coral"), "forest-moss");
    EXPECT_EQ(ColorPaletteIdNotifier::replacementOf("berry-wine"), "forest-moss");
    EXPECT_EQ(ColorPaletteIdNotifier::replacementOf("forge-steel"), "blood-earth");
    // The lookup is case-sensitive, so a different spelling has no successor.
    EXPECT_EQ(ColorPaletteIdNotifier::replacementOf("Dusty-Rose"), std::nullopt);
}

// The stored id wins if the catalogue has it, then the brand's default if the catalogue has that,
// and last the catalogue's own default. An empty or absent id is treated like an unknown one.
TEST(PaletteId, UnknownIdsFallBackToTheBrandsDefaultThenTheCataloguesAndASetIsNotChecked) {
    struct Case {
        Json stored;
        const char* brandDefault;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"forest-moss", "powder-blush", "forest-moss"},
        {"no-such-palette", "powder-blush", "powder-blush"},
        {Json(), "powder-blush", "powder-blush"},
        {"", "forest-moss", "forest-moss"},
        {"no-such-palette", "no-such-brand-palette", "ocean-teal"},
        // The successor of a retired id is not in this catalogue.
        {"forge-steel", "no-such-brand-palette", "ocean-teal"},
    };
    for (const auto& c : cases) {
        Graph g({assetBundleProvider.overrideWithValue(fixtureCatalogue()),
                 brandConfigProvider.overrideWithValue(brandWith(c.brandDefault))});
        if (!c.stored.is_null()) {
            g.dir.writeJson(kMain, {{"paletteId", c.stored}});
        }
        EXPECT_EQ(test::await(g.container->future(colorPaletteIdProvider)), c.expected)
            << c.stored.dump() << " with brand " << c.brandDefault;
        EXPECT_EQ(g.container->read(activeColorPaletteProvider).id, c.expected);
    }
    Graph g({assetBundleProvider.overrideWithValue(fixtureCatalogue())});
    ASSERT_EQ(test::await(g.container->future(colorPaletteIdProvider)), "ocean-teal");
    // A set stores the id as given, even one the catalogue lacks. Only the palette in use falls
    // back, which is why the file and the active palette differ here.
    test::await(g.container->notifier(colorPaletteIdProvider)->set("no-such-palette"));
    EXPECT_EQ(g.settings().value("paletteId", ""), "no-such-palette");
    EXPECT_EQ(g.container->read(activeColorPaletteProvider).id, "ocean-teal");
}

// One bad file fails the whole catalogue. The stored "forest-moss" is intact in the first two
// cases, yet its id fails too, and the active palette becomes the one built into the code.
TEST(PaletteId, AFailedCatalogueFailsTheIdAndLeavesTheBuiltInPalette) {
    const std::vector<std::pair<const char*, std::shared_ptr<AssetBundle>>> cases = {
        {"mismatched id", fixtureCatalogue(shippedPalette("forest-moss"))},
        {"malformed file", fixtureCatalogue("{not json")},
        {"no index", std::make_shared<MapAssetBundle>()},
    };
    for (const auto& [name, bundle] : cases) {
        SCOPED_TRACE(name);
        Graph g({assetBundleProvider.overrideWithValue(bundle)});
        g.dir.writeJson(kMain, {{"paletteId", "forest-moss"}});
        EXPECT_THROW((void)test::await(g.container->future(colorPaletteIdProvider)), std::exception);
        EXPECT_TRUE(g.container->read(colorPaletteIdProvider).hasError());
        EXPECT_EQ(g.container->read(activeColorPaletteProvider), ColorPalette::builtIn());
        EXPECT_EQ(ColorPalette::builtIn().id, "warm-caramel");
    }
    Graph g({assetBundleProvider.overrideWithValue(fixtureCatalogue(shippedPalette("forest-moss")))});
    try {
        (void)test::await(g.container->future(colorPaletteCatalogProvider));
        ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
        // The message names both the file and the id found in it, which is what leads to the
        // broken palette.
        EXPECT_STREQ(e.what(), "Palette file ocean-teal.json has mismatched id forest-moss");
    }
}

// No bundle is overridden, so this reads the real resources. It guards two links between data
// files: the index's default must have a palette, and the built-in brand's default must be in the
// catalogue, or the id would fall back to another one.
TEST(PaletteId, TheShippedCatalogueLoadsFromTheResources) {
    Graph g;
    const ColorPaletteCatalog catalog = test::await(g.container->future(colorPaletteCatalogProvider));
    EXPECT_NE(catalog.byId(catalog.defaultId()), nullptr);
    EXPECT_EQ(test::await(g.container->future(colorPaletteIdProvider)), BrandConfig::builtIn().defaultPaletteId);
}

// Starts without a profile and can be set by a test. The view mode tests make
// activeProfileProvider watch it, so setting it acts like a change of subscription.
const state::StateProvider<std::optional<SubscriptionProfile>> testActiveProfile(
    "testActiveProfile", [](state::Ref) -> std::optional<SubscriptionProfile> { return std::nullopt; });

SubscriptionProfile profileOfKind(SubscriptionKind kind) {
    return test::ProfileBuilder(QStringLiteral("1")).kind(kind);
}

// A pin decides alone. Without one, a generic subscription gives the advanced mode, while a
// managed one or none at all gives the simple mode.
TEST(ViewMode, PinnedElseFromTheActiveSubscriptionsKind) {
    struct Case {
        Json pinned;
        std::optional<SubscriptionKind> active;
        ViewMode expected;
    };
    const std::vector<Case> cases = {
        {Json(), std::nullopt, ViewMode::simple},
        {Json(), SubscriptionKind::managed, ViewMode::simple},
        {Json(), SubscriptionKind::generic, ViewMode::advanced},
        {"simple", SubscriptionKind::generic, ViewMode::simple},
        {"advanced", std::nullopt, ViewMode::advanced},
    };
    for (const auto& c : cases) {
        Graph g({activeProfileProvider.overrideWith([](state::Ref ref) { return ref.watch(testActiveProfile); })});
        if (!c.pinned.is_null()) {
            g.dir.writeJson(kMain, {{"viewMode", c.pinned}});
        }
        auto& container = *g.container;
        if (c.active) {
            container.notifier(testActiveProfile)->set(profileOfKind(*c.active));
        }
        (void)test::await(container.future(pinnedViewModeProvider));
        // The pin was awaited above, because this read does not wait and would not see a pin that
        // is still loading.
        EXPECT_EQ(container.read(viewModeProvider), c.expected) << c.pinned.dump();
        EXPECT_EQ(container.read(capabilitiesProvider), resolveCapabilities(c.expected));
    }
    // The mode follows the subscription and the pin as they change.
    Graph g({activeProfileProvider.overrideWith([](state::Ref ref) { return ref.watch(testActiveProfile); })});
    auto& container = *g.container;
    (void)test::await(container.future(pinnedViewModeProvider));
    EXPECT_EQ(container.read(viewModeProvider), ViewMode::simple);
    // No pin is set yet, so the new profile alone moves the mode from simple to advanced; the pin
    // set afterwards overrides the same profile.
    container.notifier(testActiveProfile)->set(profileOfKind(SubscriptionKind::generic));
    EXPECT_EQ(container.read(viewModeProvider), ViewMode::advanced);
    test::await(container.notifier(pinnedViewModeProvider)->set(ViewMode::simple));
    EXPECT_EQ(container.read(capabilitiesProvider), resolveCapabilities(ViewMode::simple));
}

TEST(UiScale, TheAutomaticScaleFollowsThePixelRatioOnce) {
    // The positive ratios fit 1.3 divided by the ratio: 1 gives 1.3, and 1.3 / 1.1 gives 1.1. A
    // ratio of 2 would give 0.65 but ends at 0.8. Zero and negative ratios give a neutral 1.
    const std::vector<std::pair<double, double>> cases = {{2, 0.8}, {1, 1.3}, {0, 1}, {-1, 1}, {1.3 / 1.1, 1.1}};
    for (const auto& [ratio, expected] : cases) {
        Graph g({displayPixelRatioProvider.overrideWithValue(ratio)});
        EXPECT_DOUBLE_EQ(g.container->read(autoUiScaleProvider), expected) << ratio;
    }
}

TEST(UiScale, TheManualScaleWinsWithinTheSteppersRangeAndClearingRestoresTheAutomaticOne) {
    Graph g({displayPixelRatioProvider.overrideWithValue(2.0)});
    g.dir.writeJson(kMain, {{"uiScaleManual", 1.2}});
    auto& c = *g.container;
    (void)test::await(c.future(uiScaleManualProvider));
    EXPECT_DOUBLE_EQ(c.read(effectiveUiScaleProvider), 1.2);
    test::await(c.notifier(uiScaleManualProvider)->set(std::nullopt));
    // With the manual value gone, the scale for a pixel ratio of 2 applies again.
    EXPECT_DOUBLE_EQ(c.read(effectiveUiScaleProvider), 0.8);
    EXPECT_FALSE(g.settings().contains("uiScaleManual"));

    // A hand-edited file: out-of-range numbers are held to the stepper's range, the file unchanged.
    for (const auto& [stored, expected] : std::vector<std::pair<double, double>>{{5, 1.6}, {0.1, 0.7}, {0, 0.8}}) {
        // 5 is lowered to 1.6 and 0.1 raised to 0.7. Zero is no valid manual scale at all, so it
        // is not raised to 0.7 but gives way to the automatic 0.8.
        Graph edited({displayPixelRatioProvider.overrideWithValue(2.0)});
        edited.dir.writeJson(kMain, {{"uiScaleManual", stored}});
        (void)test::await(edited.container->future(uiScaleManualProvider));
        EXPECT_DOUBLE_EQ(edited.container->read(effectiveUiScaleProvider), expected) << stored;
        // The limit applies when the scale is used; loading must not write the corrected number
        // back.
        EXPECT_EQ(edited.settings(), (Json{{"uiScaleManual", stored}}));
    }
}

/// Cursor pairs that record their life in one shared journal.
class FakeCursorFactory final : public HeroPawCursorsFactory {
public:
    // Reports its disposal to the factory that made it. It keeps a reference, so the factory must
    // outlive every pair.
    class Pair final : public HeroPawCursors {
    public:
        Pair(FakeCursorFactory& owner, QString name) : m_owner(owner), m_name(std::move(name)) {}
        void dispose() override { m_owner.journal.push_back("dispose " + m_name); }

    private:
        FakeCursorFactory& m_owner;
        QString m_name;
    };

    // Names pairs by a running number and the variant, such as "1 dark", so the journal shows
    // which pair was made and which was disposed. When failing is set, it throws before anything
    // is counted or noted.
    QCoro::Task<std::shared_ptr<HeroPawCursors>> create(PaletteVariant variant) override {
        if (failing) {
            throw std::runtime_error("cannot rasterise paw-open.svg");
        }
        const QString name = QString::number(++made) + (variant == lastPalette.dark ? " dark" : " light");
        journal.push_back("create " + name);
        co_return std::make_shared<Pair>(*this, name);
    }

    // The variant is recognised by comparing it with this palette's dark one, so a test must copy
    // the active palette here before it relies on the names. Any variant that does not match is
    // called light.
    ColorPalette lastPalette = ColorPalette::builtIn();
    bool failing = false;
    int made = 0;
    std::vector<QString> journal;
};

// Qt takes a plain function as message handler, which cannot capture anything, so the collecting
// list and the previous handler have to be globals.
QtMessageHandler g_previousHandler = nullptr;
std::vector<QString>* g_debugLines = nullptr;

// Keeps debug messages while a list is set and passes every message on, so the usual output is not
// lost.
void recordDebug(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (g_debugLines && type == QtDebugMsg) {
        g_debugLines->push_back(message);
    }
    if (g_previousHandler) {
        g_previousHandler(type, context, message);
    }
}

class PawCursors : public ::testing::Test {
protected:
    // The catalogue, the default palette and the factory are the same for each test; only the
    // brand's cursor feature changes.
    state::ProviderContainer& make(bool pawCursors) {
        graph = std::make_unique<Graph>(std::vector<state::Override>{
            assetBundleProvider.overrideWithValue(fixtureCatalogue()),
            brandConfigProvider.overrideWithValue(brandWith("ocean-teal", pawCursors)),
            heroPawCursorsFactoryProvider.overrideWithValue(factory)});
        return *graph->container;
    }
    // After a change the cursors load anew; this waits until that is over, so the journal is
    // complete when it is read.
    void settle(state::ProviderContainer& c) {
        ASSERT_TRUE(test::spinUntil([&] { return !c.read(heroPawCursorsProvider).isLoading(); }));
    }

    std::shared_ptr<FakeCursorFactory> factory = std::make_shared<FakeCursorFactory>();
    // Declared after the factory and so destroyed before it, while the pairs it disposes can still
    // write to the journal.
    std::unique_ptr<Graph> graph;
};

// The brand is asked first. With the feature off, the theme and palette providers are not even
// created, and the factory is not called.
TEST_F(PawCursors, ABrandWithoutThemGivesNoneAndWatchesNothingElse) {
    auto& c = make(false);
    EXPECT_EQ(test::await(c.future(heroPawCursorsProvider)), nullptr);
    EXPECT_FALSE(c.exists(themeModeProvider));
    EXPECT_FALSE(c.exists(colorPaletteIdProvider));
    EXPECT_FALSE(c.exists(activeColorPaletteProvider));
    EXPECT_TRUE(factory->journal.empty());
}

TEST_F(PawCursors, EachChangeDisposesTheOldPairBeforeMakingANewOne) {
    auto& c = make(true);
    // The listener keeps the cursors in use, so they are rebuilt on a change without being read.
    auto sub = c.listen(heroPawCursorsProvider, [](auto, const auto&) {});
    // The theme and the palette load on their own, and each arrival can cause another pair.
    // Waiting for both keeps those early pairs out of the journal that is compared below.
    ASSERT_TRUE(test::spinUntil([&] {
        return c.read(heroPawCursorsProvider).value().value_or(nullptr) != nullptr &&
               c.read(colorPaletteIdProvider).hasValue() && c.read(themeModeProvider).hasValue() &&
               !c.read(heroPawCursorsProvider).isLoading();
    }));
    factory->lastPalette = c.read(activeColorPaletteProvider);
    factory->journal.clear();

    test::await(c.notifier(themeModeProvider)->set(ThemeMode::light));
    settle(c);
    // Exactly two entries in this order: the old pair must be gone before the new one is made, so
    // two pairs never exist side by side.
    ASSERT_EQ(factory->journal.size(), 2u);
    EXPECT_TRUE(factory->journal[0].startsWith("dispose "));
    EXPECT_TRUE(factory->journal[1].endsWith(" light"));

    factory->journal.clear();
    test::await(c.notifier(colorPaletteIdProvider)->set("forest-moss"));
    settle(c);
    // A new palette may cause more than one rebuild, so only the first and the last entry are
    // fixed: it starts with a disposal and ends with a new pair.
    ASSERT_GE(factory->journal.size(), 2u);
    EXPECT_TRUE(factory->journal.front().startsWith("dispose "));
    EXPECT_TRUE(factory->journal.back().startsWith("create "));

    // Disposing the graph disposes the pair it holds.
    const QString held = factory->journal.back().mid(QStringLiteral("create ").size());
    // The name was cut from the last entry: "create 5 light" leaves "5 light". With the journal
    // emptied, the disposal of that one pair must be the only entry left.
    factory->journal.clear();
    sub = {};
    c.dispose();
    EXPECT_EQ(factory->journal, (std::vector<QString>{"dispose " + held}));
}

// Cursors are an extra, so a failure to make them must not become an error of the provider; it
// gives no pair and leaves one line in the debug log.
TEST_F(PawCursors, AFailingFactoryGivesNoneWithADebugLine) {
    factory->failing = true;
    std::vector<QString> lines;
    // Set before the handler is installed, so no message from the load is missed.
    g_debugLines = &lines;
    g_previousHandler = qInstallMessageHandler(recordDebug);
    auto& c = make(true);
    auto sub = c.listen(heroPawCursorsProvider, [](auto, const auto&) {});
    ASSERT_TRUE(test::spinUntil([&] { return c.read(colorPaletteIdProvider).hasValue() && c.read(themeModeProvider).hasValue(); }));
    settle(c);
    // Restored before the checks, and the pointer is cleared because the list is a local of this
    // test.
    qInstallMessageHandler(g_previousHandler);
    g_debugLines = nullptr;
    // The outer optional is filled and the pointer inside is null: loading finished with the
    // answer that there are no cursors.
    EXPECT_EQ(c.read(heroPawCursorsProvider).value(), std::optional<std::shared_ptr<HeroPawCursors>>(nullptr));
    EXPECT_FALSE(c.read(heroPawCursorsProvider).hasError());
    ASSERT_FALSE(lines.empty());
    // Other debug messages may have come earlier, so only the last line is compared. It carries
    // the text of the factory's exception.
    EXPECT_EQ(lines.back(), "[hero] paw cursors unavailable: cannot rasterise paw-open.svg");
}

} // namespace
} // namespace tarvel
