/*
 * Runs the steps that prepare the app's root values and checks each result: the brand, the support
 * folder, the licence texts and the version shown. Assets come from an in-memory map where a test
 * needs a fault, and from a DirectoryAssetBundle where the shipped files themselves are under
 * test. Coroutines are driven to their end with await, and disk work stays inside a StoreFolder.
 * The StartUpTest cases run the whole startUp, so they must put their settings file in place
 * before calling it.
 */
#include "app_test_support/map_asset_bundle.h"
#include "app_test_support/store_test_files.h"
#include "data/application/base_providers.h"
#include "data/application/directory_providers.h"
#include "data/logs/event_log_sink_provider.h"
#include "palette/color_palette_catalog.h"
#include "test_support/async.h"
#include "ui/root/app_version_model.h"
#include "ui/root/licence_registry.h"
#include "ui/root/start_up.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <memory>

namespace tarvel {
namespace {

using test::await;

// A key left out of the map acts as an asset that cannot be read, so an empty map makes every load
// fail.
std::shared_ptr<AssetBundle> assets(std::map<QString, QByteArray> files) {
    return std::make_shared<MapAssetBundle>(std::move(files));
}

// Returns void because ASSERT_TRUE needs it; a failed open ends only this helper and the calling
// test runs on. Truncating matters when a shorter text replaces a longer one, and the QFile closes
// on return, so the bytes are written out before anything reads them.
void writeAt(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The mask drops the file-type bits, so a folder whose st_mode is 040700 gives 0700. A path that
// cannot be examined gives -1, which equals no real mode and so fails the comparison.
int modeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

TEST(LoadBrandConfig, AnyFaultyBrandAssetGivesTheBuiltInBrand) {
    const QString key = QStringLiteral("assets/brand/brand.json");
    const std::map<QString, QByteArray> faulty[] = {
        {},                                        // no asset
        {{key, "{not json"}},                      // bad JSON
        {{key, R"(["app"])"}},                     // not an object
        {{key, R"({"name":"Northwind"})"}},        // no id
        {{key, R"({"id":"nw","name":7})"}},        // a name that is not text
    };
    for (const auto& files : faulty) {
        const BrandConfig brand = await(loadBrandConfig(assets(files)));
        EXPECT_EQ(brand, BrandConfig::builtIn());
        EXPECT_EQ(brand.name, "App");
        EXPECT_EQ(brand.windowTitle, "APP");
    }
    // The counterpart to the faulty list: a map asset with an id and a text name is accepted, so
    // the cases above fail for their own fault. With no title in the asset, the window title is
    // the name in capitals, "Northwind" giving "NORTHWIND".
    const BrandConfig northwind = await(loadBrandConfig(assets({{key, R"({"id":"nw","name":"Northwind"})"}})));
    EXPECT_EQ(northwind.id, "nw");
    EXPECT_EQ(northwind.windowTitle, "NORTHWIND");
}

// The brand the product ships, read from the compiled-in assets as start-up reads them: its
// wordmark and its default palette are there too.
TEST(LoadBrandConfig, TheShippedAssetIsTarvelsOwnBrand) {
    const auto shipped = std::make_shared<DirectoryAssetBundle>();
    const BrandConfig brand = await(loadBrandConfig(shipped));
    EXPECT_EQ(brand.id, "tarvel");
    EXPECT_EQ(brand.name, "Tarvel");
    // Not "TARVEL": the capitals made for a brand without a title do not appear for the shipped
    // one.
    EXPECT_EQ(brand.windowTitle, "Tarvel");
    EXPECT_EQ(brand.urlScheme, std::optional<QString>(QStringLiteral("tarvel")));
    EXPECT_EQ(brand.site, std::nullopt);
    EXPECT_EQ(brand.wordmarkKind, BrandWordmarkKind::svg);
    EXPECT_FALSE(await(shipped->loadString(brand.wordmarkAsset)).isEmpty());
    const ColorPaletteCatalog catalog = await(ColorPaletteCatalog::loadFromAssets(shipped));
    // byId gives null for an id the catalog lacks, so this ties the palette named in the brand
    // asset to the palettes that ship beside it.
    EXPECT_NE(catalog.byId(brand.defaultPaletteId), nullptr) << brand.defaultPaletteId.toStdString();
}

TEST(EnsureOwnerOnlyDir, MakesTheSupportFolderOwnerOnlyAndTightensAnOpenOne) {
    test::StoreFolder root;
    // Several levels of this path do not exist yet, so the call has to make the parents as well as
    // the last folder.
    const QString fresh = root.path() + QStringLiteral("/Library/Application Support/app.tarvel.client");
    ensureOwnerOnlyDir(fresh);
    EXPECT_TRUE(QFileInfo(fresh).isDir());
    EXPECT_EQ(modeOf(fresh), 0700);

    // Left world-readable by an earlier run: tightened, its files kept.
    const QString open = root.path() + QStringLiteral("/open");
    ASSERT_TRUE(QDir().mkpath(open));
    // The mode mkpath leaves depends on the process's umask. Setting 0755 outright guarantees that
    // the folder starts open, so the 0700 below can only come from the call under test.
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0755), 0);
    root.write(QStringLiteral("open/app_settings.json"), "{}");
    ensureOwnerOnlyDir(open);
    EXPECT_EQ(modeOf(open), 0700);
    EXPECT_TRUE(QFileInfo::exists(open + QStringLiteral("/app_settings.json")));

    // A file where the folder should be is an error, not a folder.
    root.write(QStringLiteral("plain"), "x");
    EXPECT_THROW(ensureOwnerOnlyDir(root.path() + QStringLiteral("/plain")), std::runtime_error);
}

// Each test gets a new fixture, so the registry and the debug lines start empty. The options hold
// a pointer to licences and a callback that captures this, so nothing made from them may be used
// after the fixture is gone.
class StartUpTest : public ::testing::Test {
protected:
    // With no files given there is no brand asset, and start-up falls back to the built-in brand.
    // The platform settings are rooted in the test's own folder, which keeps the support folder
    // out of the user's home.
    StartUpOptions options(std::map<QString, QByteArray> files = {}) {
        StartUpOptions o;
        o.assets = assets(std::move(files));
        o.platform = MacosPlatformSettings::forHost(data.path());
        o.licences = &licences;
        o.debug = [this](const QString& line) { debugLines << line; };
        return o;
    }

    test::StoreFolder data;
    LicenceRegistry licences;
    QStringList debugLines;
};

TEST_F(StartUpTest, PreparesTheFiveRootValuesOverAnOwnerOnlySupportFolder) {
    const MacosPlatformSettings platform = MacosPlatformSettings::forHost(data.path());
    const QString support = platform.userSupportDir();
    // The folder is made and filled before startUp runs, so this covers a start over existing
    // settings; the session note expected below can only come from the file written here.
    QDir().mkpath(support);
    writeAt(support + QStringLiteral("/app_settings.json"),
                               R"({"sessionStart":1700000000000000,"sessionUpBase":5,"sessionDownBase":7})");

    const StartUpValues values = await(startUp(options()));
    EXPECT_EQ(values.brand, BrandConfig::builtIn());
    EXPECT_EQ(values.supportDir, support);
    EXPECT_EQ(modeOf(support), 0700);
    ASSERT_NE(values.coreStore, nullptr);
    EXPECT_EQ(values.coreStore->coresDir(), support + QStringLiteral("/cores"));
    ASSERT_TRUE(values.sessionNote.has_value());
    // Taken from sessionUpBase in the file above, which shows that the note was parsed and not
    // merely present.
    EXPECT_EQ(values.sessionNote->upBase, 5);
    ASSERT_NE(values.eventLog, nullptr);
    // Both licence collectors are registered, and nothing was read yet.
    EXPECT_EQ(licences.collectorCount(), 2u);
    EXPECT_TRUE(debugLines.isEmpty());

    // The overrides fix exactly those values at the root, in order.
    state::ProviderContainer container(values.overrides());
    EXPECT_EQ(container.read(brandConfigProvider), values.brand);
    EXPECT_EQ(container.read(appSupportDirProvider), support);
    // The store and the log sink are compared as pointers: the container must hand out the very
    // objects that startUp made, not equal copies.
    EXPECT_EQ(container.read(coreBinaryStoreProvider), values.coreStore);
    EXPECT_EQ(container.read(rememberedSessionProvider), values.sessionNote);
    EXPECT_EQ(container.read(eventLogSinkProvider), values.eventLog);
}

TEST_F(StartUpTest, ASessionNoteThatCannotBeReadGivesNone) {
    const QString support = MacosPlatformSettings::forHost(data.path()).userSupportDir();
    QDir().mkpath(support);
    // Four ways to have no usable note: the start is absent, is text, is a fraction, or the file
    // is not JSON. The first shows that a traffic base without a start is not enough.
    for (const QByteArray& settings : {QByteArray(R"({"sessionUpBase":5})"), QByteArray(R"({"sessionStart":"soon"})"),
                                       QByteArray(R"({"sessionStart":1.5})"), QByteArray("{broken")}) {
        writeAt(support + QStringLiteral("/app_settings.json"), settings);
        // Without this, a backup left by an earlier round could be read in place of the text just
        // written. Removing a file that does not exist just returns false.
        QFile::remove(support + QStringLiteral("/app_settings.bak.json"));
        const StartUpValues values = await(startUp(options()));
        EXPECT_FALSE(values.sessionNote.has_value()) << settings.toStdString();
    }
}

TEST(ThirdPartyLicences, FixedTextsInOrderThenOneEntryPerGoModuleGroup) {
    LicenceRegistry registry;
    QStringList debug;
    auto bundle = assets({
        {"assets/licenses/mihomo-GPL-3.0.txt", "GPL text"},
        // The Windows notifier's text is missing: skipped with a line.
        {"assets/fonts/BootstrapIcons-LICENSE.txt", "MIT text"},
        {"assets/fonts/MorseCodePro-OFL.txt", "OFL text"},
        {"assets/licenses/go-modules-notices.json", R"({"groups":[
            {"modules":[{"path":"golang.org/x/net","version":"v0.1.0"},{"path":"golang.org/x/sys","version":"v0.2.0"}],
             "license_text":"BSD","notice_text":"Notice A"},
            {"modules":[],"license_text":"skipped: no modules"},
            {"license_text":"skipped: modules absent"},
            {"modules":[{"path":"github.com/x/y","version":"v1"}],"license_text":"MIT","notice_text":""},
            {"modules":[{"path":"github.com/z/w","version":"v2"}]},
            "not a group",
            {"modules":"not a list","license_text":"skipped"}
        ]})"},
    });
    // Registering only stores the collectors; the assets are read when entries() runs them. The
    // callback holds debug by reference, so debug has to live until then.
    registerThirdPartyLicenses(registry, bundle, [&debug](const QString& line) { debug << line; });
    EXPECT_TRUE(debug.isEmpty()) << "nothing is read before the registry is asked";

    const std::vector<LicenceEntry> entries = await(registry.entries());
    // Three of the four fixed texts are found, and three of the seven groups count. A group needs
    // a non-empty list of modules; a missing licence text still gives an entry with empty text,
    // and an empty notice adds no separator.
    const std::vector<LicenceEntry> expected = {
        {{"mihomo (core)"}, "GPL text"},
        {{"Bootstrap Icons"}, "MIT text"},
        {{"Morse Code Pro"}, "OFL text"},
        {{"golang.org/x/net@v0.1.0", "golang.org/x/sys@v0.2.0"}, "BSD\n\n--- NOTICE ---\n\nNotice A"},
        {{"github.com/x/y@v1"}, "MIT"},
        {{"github.com/z/w@v2"}, ""},
    };
    EXPECT_EQ(entries, expected);
    // One line in all, for the missing text: the malformed groups are passed over silently.
    ASSERT_EQ(debug.size(), 1);
    EXPECT_TRUE(debug[0].startsWith("licenses: assets/licenses/wintoast-MIT.txt could not be read (")) << debug[0].toStdString();
    EXPECT_TRUE(debug[0].endsWith(")"));
}

TEST(ThirdPartyLicences, AnUnreadableOrMalformedNoticesFileYieldsNothing) {
    struct Case {
        std::map<QString, QByteArray> files;
        // Only the start of the line, up to the bracket, because the reason inside it depends on
        // the failure.
        const char* line;
    };
    const QString notices = QStringLiteral("assets/licenses/go-modules-notices.json");
    const Case cases[] = {
        {{}, "licenses: assets/licenses/go-modules-notices.json could not be read ("},
        {{{notices, "{not json"}}, "licenses: assets/licenses/go-modules-notices.json is not valid JSON ("},
        {{{notices, "[1,2]"}}, "licenses: assets/licenses/go-modules-notices.json is not valid JSON ("},
    };
    for (const auto& c : cases) {
        QStringList debug;
        // Called directly rather than through the registry, where the missing fixed texts would
        // add lines of their own. The array "[1,2]" parses, yet is reported like broken JSON
        // because the top level must be an object.
        const auto entries = await(goModuleLicenceEntries(assets(c.files), [&debug](const QString& l) { debug << l; }));
        EXPECT_TRUE(entries.empty());
        ASSERT_EQ(debug.size(), 1);
        EXPECT_TRUE(debug[0].startsWith(QString::fromUtf8(c.line))) << debug[0].toStdString();
    }
}

TEST(ThirdPartyLicences, TheToolkitsTextFontComesFirstFromTheProcesssRegistry) {
    const auto own = await(toolkitLicenceEntries(std::make_shared<DirectoryAssetBundle>(), [](const QString&) {}));
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own.front().packages, QStringList{"DejaVu Sans"});
    EXPECT_TRUE(own.front().text.contains("Bitstream Vera"));

    QStringList debug;
    // With no assets the font's licence is dropped with a debug line, and the caller gets an empty
    // list instead of an exception.
    const auto missing = await(toolkitLicenceEntries(assets({}), [&debug](const QString& l) { debug << l; }));
    EXPECT_TRUE(missing.empty());
    ASSERT_EQ(debug.size(), 1);
    EXPECT_TRUE(debug[0].startsWith("licenses: assets/fonts/DejaVu-LICENSE.txt could not be read ("));

    // A registry made with the toolkit's collector lists it before what is added to it.
    LicenceRegistry registry([] { return toolkitLicenceEntries(std::make_shared<DirectoryAssetBundle>(), {}); });
    registry.addCollector([]() -> QCoro::Task<std::vector<LicenceEntry>> {
        co_return std::vector<LicenceEntry>{{{QStringLiteral("mihomo (core)")}, QStringLiteral("GPL")}};
    });
    // The count covers added collectors only, so it is 1 here although entries() below also runs
    // the one given to the constructor.
    EXPECT_EQ(registry.collectorCount(), 1u);
    const auto all = await(registry.entries());
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].packages, QStringList{"DejaVu Sans"});
    EXPECT_EQ(all[1].packages, QStringList{"mihomo (core)"});
}

TEST(ThirdPartyLicences, TheLibraryShipsTheCoresLicence) {
    const auto entries = await(fixedLicenceEntries(std::make_shared<DirectoryAssetBundle>(), [](const QString&) {}));
    ASSERT_FALSE(entries.empty());
    // The core's licence must stay first in the fixed list; the text check guards against a wrong
    // or empty file under that name.
    EXPECT_EQ(entries.front().packages, QStringList{"mihomo (core)"});
    EXPECT_TRUE(entries.front().text.contains("GNU GENERAL PUBLIC LICENSE"));
}

TEST(AppVersionModel, ShowsTheVersionAndNothingWhenItCannotBeRead) {
    struct Case {
        std::map<QString, QByteArray> files;
        const char* display;
    };
    const Case cases[] = {
        {{{"assets/app_version.json", R"({"version":"2.3.4"})"}}, "v2.3.4"},
        {{{"assets/app_version.json", R"({"version":""})"}}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        // Replacing the bundle is enough to steer the version, since appVersionProvider reads its
        // asset through it. The container is declared before the model, so it outlives the model
        // that uses it.
        state::ProviderContainer container({assetBundleProvider.overrideWithValue(assets(c.files))});
        AppVersionModel model(container);
        // An error is as final as a value here, and the case with no asset may end in one. The
        // short spin after it gives the model time to take up the result.
        test::spinUntil([&] { return container.read(appVersionProvider).hasValue() || container.read(appVersionProvider).hasError(); });
        test::spinFor(std::chrono::milliseconds(10));
        // The "v" is added only to a version that has text: "2.3.4" shows as "v2.3.4", while an
        // empty one shows nothing rather than a lone "v".
        EXPECT_EQ(model.display(), c.display);
    }
}

} // namespace
} // namespace tarvel
