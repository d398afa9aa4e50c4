/*
 * Checks how the app's version is parsed from a small JSON asset and how assets are looked up by
 * path. The parser is first fed bytes directly, then the bundled asset, whose loaded text is
 * turned back into UTF-8 for it. Directory and in-memory bundles must both throw for an unknown
 * path.
 */
#include "data/application/app_version_info.h"
#include "app_test_support/map_asset_bundle.h"

#include "test_support/async.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvel {
namespace {

TEST(AppVersionInfo, ReadsANonEmptyVersionFromAnObject) {
    const AppVersionInfo info = AppVersionInfo::fromAsset(R"({"version":"1.4.2","build":7})");
    EXPECT_EQ(info.version, "1.4.2");
    // The "v" is added for display only, and the extra build key is ignored.
    EXPECT_EQ(info.display(), "v1.4.2");

    struct Case {
        QByteArray text;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"[\"1.0\"]", "Invalid assets/app_version.json: expected JSON object"},
        {"{", "Invalid assets/app_version.json: expected JSON object"},
        {"", "Invalid assets/app_version.json: expected JSON object"},
        {"{}", "Invalid assets/app_version.json: missing version"},
        {R"({"version":""})", "Invalid assets/app_version.json: missing version"},
        {R"({"version":1})", "Invalid assets/app_version.json: missing version"},
    };
    for (const auto& c : cases) {
        // Caught by hand because the message is compared as well as the type.
        try {
            (void)AppVersionInfo::fromAsset(c.text);
            ADD_FAILURE() << "no failure for " << c.text.toStdString();
        } catch (const AppVersionError& e) {
            EXPECT_STREQ(e.what(), c.error) << c.text.toStdString();
        }
    }
}

TEST(AssetBundle, TheLibrarysResourcesHoldTheBuildsVersion) {
    DirectoryAssetBundle bundle;
    const AppVersionInfo info =
        AppVersionInfo::fromAsset(test::await(bundle.loadString("assets/app_version.json")).toUtf8());
    // The expected value is fixed at build time, so an asset left at another version fails here.
    EXPECT_EQ(info.version, TARVEL_PROJECT_VERSION);
    EXPECT_THROW(test::await(bundle.loadString("assets/missing.json")), AssetLoadError);

    MapAssetBundle map(std::map<QString, QByteArray>{{"assets/a.txt", "a"}});
    EXPECT_EQ(test::await(map.loadString("assets/a.txt")), "a");
    EXPECT_THROW(test::await(map.loadString("assets/b.txt")), AssetLoadError);
}

} // namespace
} // namespace tarvel
