/*
 * Checks the HCT colour conversion and the colour schemes built on a seed. The scheme tests read
 * one JSON fixture in which each seed carries its dark and light role colours. One test derives
 * both schemes again and compares them role by role, allowing one step per channel. The other
 * requires the primaries of the shipped palettes to be among the seeds, which keeps the first
 * test's coverage in step with the catalog.
 */
#include "assets/asset_bundle.h"
#include "base/yaml_json.h"
#include "color/hct.h"
#include "palette/color_palette_catalog.h"
#include "palette/hex_color.h"
#include "test_support/async.h"
#include "theme/color_scheme.h"

#include <QFile>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

using namespace tarvel;

namespace {

// ADD_FAILURE is used because the ASSERT macros return without a value and so don't compile in a
// function that returns one.
Json fixture() {
    QFile file(QStringLiteral(TARVEL_UI_SOURCE_DIR "/tests/fixtures/tonal_spot_roles.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no fixture";
        return Json::object();
    }
    return Json::parse(file.readAll().toStdString());
}

// Gives the largest difference over the four bytes, alpha included: 0xFF777777 against 0xFF767779
// gives 2. The casts to int come before the subtraction, as unsigned values would wrap below zero.
int channelDistance(std::uint32_t x, std::uint32_t y) {
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        worst = std::max(worst, std::abs(static_cast<int>((x >> shift) & 0xFF) - static_cast<int>((y >> shift) & 0xFF)));
    }
    return worst;
}

} // namespace

TEST(HctTest, RoundTripsSrgbColours) {
    for (std::uint32_t argb : {0xFFE5AB6Fu, 0xFF0000FFu, 0xFFFFFF00u, 0xFF7FC9A0u, 0xFF123456u, 0xFFFF0000u}) {
        const Hct hct = Hct::fromArgb(argb);
        EXPECT_LE(channelDistance(Hct::solveToArgb(hct.hue, hct.chroma, hct.tone), argb), 1) << std::hex << argb;
    }
    // Greys and the ends of the tone range.
    EXPECT_EQ(Hct::solveToArgb(120, 0, 50), 0xFF777777u);
    // At tone 100 or 0 there is no room for chroma, so the requested 40 is given up.
    EXPECT_EQ(Hct::solveToArgb(120, 40, 100), 0xFFFFFFFFu);
    EXPECT_EQ(Hct::solveToArgb(120, 40, 0), 0xFF000000u);
    EXPECT_NEAR(Hct::fromArgb(0xFFFFFFFF).tone, 100, 1e-6);
    // A chroma beyond the gamut gives the gamut's edge at the same hue and tone.
    const Hct edge = Hct::fromArgb(Hct::solveToArgb(270, 200, 40));
    // The edge colour went through 8-bit channels, hence the wider tolerances for tone and hue.
    EXPECT_NEAR(edge.tone, 40, 0.5);
    EXPECT_NEAR(edge.hue, 270, 1.5);
}

TEST(ColorSchemeTest, TonalSpotRolesMatchTheReference) {
    const Json reference = fixture();
    // With no seeds the loop would check nothing and still pass.
    ASSERT_FALSE(reference["seeds"].empty());
    for (const Json& entry : reference["seeds"]) {
        const std::string seed = entry["seed"].get<std::string>();
        for (const auto& [name, brightness] : {std::pair{"dark", Brightness::dark}, std::pair{"light", Brightness::light}}) {
            const ColorScheme scheme = ColorScheme::tonalSpot(parseHexColor(QString::fromStdString(seed)), brightness);
            const Json& roles = entry[name];
            // Equal counts, together with the lookup of each field by name below, show that
            // neither side has a role the other lacks.
            ASSERT_EQ(roles.size(), ColorScheme::fields().size());
            for (const auto& field : ColorScheme::fields()) {
                const std::uint32_t expected = parseHexColor(QString::fromStdString(roles.at(field.name).get<std::string>())).argb();
                // Reads the role through the member pointer from fields(), so a role listed there
                // is compared without a line of its own here.
                const std::uint32_t actual = (scheme.*field.member).argb();
                EXPECT_LE(channelDistance(actual, expected), 1)
                    << seed << " " << name << " " << field.name << std::hex << ": 0x" << actual << " against 0x" << expected;
            }
        }
    }
}

TEST(ColorSchemeTest, TheReferenceCoversEveryShippedPrimary) {
    // A palette added without writing the reference again would go unchecked.
    const Json reference = fixture();
    // Holds parsed values rather than text, so letter case in the hex strings makes no difference.
    std::set<std::uint32_t> seeds;
    for (const Json& entry : reference["seeds"]) {
        seeds.insert(parseHexColor(QString::fromStdString(entry["seed"].get<std::string>())).argb());
    }
    const ColorPaletteCatalog catalog =
        test::await(ColorPaletteCatalog::loadFromAssets(std::make_shared<DirectoryAssetBundle>()));
    for (const ColorPalette& palette : catalog.palettes()) {
        for (const PaletteVariant* variant : {&palette.dark, &palette.light}) {
            EXPECT_TRUE(seeds.contains(variant->brand.primary.argb())) << palette.id.toStdString();
        }
    }
}
