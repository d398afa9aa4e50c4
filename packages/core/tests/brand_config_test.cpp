#include "brand/brand_config.h"
#include "brand/brand_format_error.h"
#include "test_support/async.h"

#include <gtest/gtest.h>

using namespace tarvel;

TEST(BrandConfigTest, OnlyIdAndNameTakeEveryDefault) {
    const auto brand = BrandConfig::fromAssetText(R"({"id":"acme","name":"Acme vpn"})");
    EXPECT_EQ(brand.id, QStringLiteral("acme"));
    EXPECT_EQ(brand.name, QStringLiteral("Acme vpn"));
    EXPECT_EQ(brand.windowTitle, QStringLiteral("ACME VPN"));
    EXPECT_EQ(brand.wordmarkAsset, QStringLiteral("assets/brand/wordmark.svg"));
    EXPECT_EQ(brand.wordmarkKind, BrandWordmarkKind::svg);
    EXPECT_EQ(brand.defaultPaletteId, QStringLiteral("warm-caramel"));
    EXPECT_EQ(brand.helperExe, QStringLiteral("app-helper"));
    EXPECT_EQ(brand.features, BrandFeatures{});
    EXPECT_FALSE(brand.urlScheme);
    EXPECT_FALSE(brand.site);
}

TEST(BrandConfigTest, ReadsEveryKey) {
    const auto brand = BrandConfig::fromAssetText(R"({
        "id": "acme", "name": "Acme", "windowTitle": "Acme Window",
        "wordmark": {"asset": "assets/brand/acme.png", "kind": "png"},
        "defaultPaletteId": "ocean",
        "features": {"mascotEasterEgg": true, "morseWordmark": true},
        "windows": {"helperExe": "acme-helper"},
        "urlScheme": "acmevpn", "site": "https://acme.example"})");
    EXPECT_EQ(brand.windowTitle, QStringLiteral("Acme Window"));
    EXPECT_EQ(brand.wordmarkAsset, QStringLiteral("assets/brand/acme.png"));
    EXPECT_EQ(brand.wordmarkKind, BrandWordmarkKind::png);
    EXPECT_EQ(brand.defaultPaletteId, QStringLiteral("ocean"));
    EXPECT_EQ(brand.features, (BrandFeatures{true, false, true}));
    EXPECT_EQ(brand.helperExe, QStringLiteral("acme-helper"));
    EXPECT_EQ(brand.urlScheme, QStringLiteral("acmevpn"));
    EXPECT_EQ(brand.site, QStringLiteral("https://acme.example"));

    // Only "png" exactly selects PNG; inside "wordmark" a missing key takes its default.
    EXPECT_EQ(BrandConfig::fromAssetText(R"({"id":"a","name":"A","wordmark":{"kind":"PNG"}})").wordmarkKind,
              BrandWordmarkKind::svg);
    EXPECT_EQ(BrandConfig::fromAssetText(R"({"id":"a","name":"A","wordmark":{"kind":"png"}})").wordmarkAsset,
              QStringLiteral("assets/brand/wordmark.svg"));
}

TEST(BrandConfigTest, AnyUnreadableAssetGivesTheBuiltInBrand) {
    const auto builtIn = BrandConfig::builtIn();
    EXPECT_EQ(builtIn.id, QStringLiteral("app"));
    EXPECT_EQ(builtIn.name, QStringLiteral("App"));
    EXPECT_EQ(builtIn.windowTitle, QStringLiteral("APP"));
    EXPECT_EQ(builtIn.wordmarkAsset, QStringLiteral("assets/brand/wordmark.svg"));
    EXPECT_EQ(builtIn.defaultPaletteId, QStringLiteral("warm-caramel"));
    EXPECT_EQ(builtIn.helperExe, QStringLiteral("app-helper"));
    EXPECT_EQ(builtIn.features, BrandFeatures{});
    EXPECT_FALSE(builtIn.urlScheme);

    for (const char* text : {
             R"({"id":"acme","name":"Acme","features":{"pawCursors":"yes"}})",
             R"({"id":"acme","name":"Acme","features":"all"})",
             R"({"id":"acme"})",
             R"({"name":"Acme"})",
             R"({"id":"acme","name":7})",
             R"({"id":"acme","name":"Acme","windows":"x"})",
             R"({"id":"acme","name":"Acme","wordmark":{"asset":1}})",
             R"({"id":"acme","name":"Acme","urlScheme":["x"]})",
             R"(["id","name"])",
             "not json",
             "",
         }) {
        EXPECT_EQ(BrandConfig::fromAssetText(text), builtIn) << text;
    }
    EXPECT_THROW((void)BrandConfig::fromJson(Json::parse(R"({"id":"acme"})")), BrandFormatError);
}
