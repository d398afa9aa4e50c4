/*
 * Follows a colour palette from text to use: a hex string becomes a colour, a JSON object becomes
 * a variant whose gaps are filled with derived colours, a dark and a light variant make a palette,
 * and the palettes listed in an index file make a catalogue. The variant tests take one complete
 * JSON variant and change single parts of it. The loading tests write files to a temporary folder
 * and wait for the asynchronous load, while one test loads the compiled-in resources. The built-in
 * palette is pinned value by value because the catalogue and the active palette lookup fall back
 * to it.
 */
#include "assets/asset_bundle.h"
#include "palette/color_palette_catalog.h"
#include "palette/hex_color.h"
#include "palette/palette_errors.h"
#include "test_support/async.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarvel;

namespace {

// Turns a throw into its message so that tests can compare texts. A call that returns normally
// gives "no error", which makes a missing exception show up as a failed comparison. An exception
// not derived from std::exception passes through.
std::string errorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

Json parse(const char* text) {
    return Json::parse(text);
}

// A complete variant object of the palette file format; tests change one part of it.
Json variantJson(const char* bg = "#0C0B0A") {
    // The optional "eye" and "mascot" objects and the brand's iris and pupil keys are left out on
    // purpose: parsing this object takes the derived defaults, which the tests then compare or
    // override.
    Json v = parse(R"({
        "canvas": {"bg": "#000000"},
        "brand": {"primary": "#E5AB6F", "primaryHi": "#F0C79B", "onPrimary": "#2A2118", "secondary": "#454545",
                  "accent": "#F59CAD", "tertiary": "#F1EE99", "power": "#7FC9A0"},
        "surfaces": {"card": "#1A1816", "raised": "#2B2825", "track": "#131210", "hairline": "#12FFFFFF",
                     "hairlineStrong": "#1AFFFFFF"},
        "text": {"onSurfaceDim": "#A8A199"},
        "conn": {"connected": "#F7F2E8", "connecting": "#F5A623", "warning": "#F5A623", "error": "#F0556B",
                 "idle": "#6E6A66"}})");
    // The literal's "#000000" never reaches a test, as the argument replaces it on each call. The
    // canvas decides between the dark and the light eye preset, so it is the part callers choose.
    v["canvas"]["bg"] = bg;
    return v;
}

// The two variants differ in their canvas alone. The label key is built from the id, so "b" gives
// "label-b" and a test can tell from the label which palette it got.
Json paletteJson(const char* id) {
    Json p = Json::object();
    p["id"] = id;
    p["labelKey"] = std::string("label-") + id;
    p["dark"] = variantJson();
    p["light"] = variantJson("#F6F3EF");
    return p;
}

// Assets in a temporary folder under the same keys as the compiled-in ones.
class PaletteAssets {
public:
    // Must return void, because ASSERT_TRUE leaves the function with a plain return. A failed open
    // therefore ends this call and marks the test as failed, but the calling test runs on.
    void write(const QString& name, const std::string& text) {
        // mkpath also succeeds when the folder already exists, so several files can be written one
        // after another.
        QDir(m_dir.path()).mkpath(ColorPaletteCatalog::kPaletteFolder);
        QFile file(QDir(m_dir.path()).filePath(ColorPaletteCatalog::kPaletteFolder + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is closed when it goes out of scope, which flushes the text to disk before a
        // later load reads it.
        file.write(QByteArray::fromStdString(text));
    }
    // Writes the order as given, repeats included. An empty vector becomes an empty JSON list
    // rather than null, so the index still has the right shape.
    void index(const char* defaultId, std::vector<std::string> order) {
        Json i = Json::object();
        i["defaultId"] = defaultId;
        i["order"] = order;
        write("index.json", i.dump());
    }
    // Blocks until the asynchronous load ends. A failed load comes out of here as an exception,
    // which the failure tests rely on.
    ColorPaletteCatalog load() {
        return test::await(ColorPaletteCatalog::loadFromAssets(std::make_shared<DirectoryAssetBundle>(m_dir.path())));
    }

private:
    // Removes the folder and its files on destruction, so each fixture object starts empty and
    // must outlive its loads.
    QTemporaryDir m_dir;
};

} // namespace

TEST(HexColorTest, ParsesTheNotation) {
    const struct {
        const char* text;
        // Alpha sits in the top byte. Six digits get FF there, so "e5ab6f" is 0xFFE5AB6F; eight
        // digits bring their own alpha first, so "80FFFFFF" is half transparent white.
        std::uint32_t argb;
    } good[] = {{"#e5ab6f", 0xFFE5AB6F}, {"  e5ab6f\t", 0xFFE5AB6F}, {"E5AB6F", 0xFFE5AB6F},
                {"80FFFFFF", 0x80FFFFFF}, {"#00000000", 0x00000000}};
    for (const auto& c : good) {
        EXPECT_EQ(parseHexColor(QString::fromUtf8(c.text)).argb(), c.argb) << c.text;
    }
    // The three-digit shorthand is refused, although QColor would read it as white.
    EXPECT_EQ(errorOf([] { (void)parseHexColor(QStringLiteral("#FFF")); }), "Invalid hex color: #FFF");
    // The message quotes the text as given, untrimmed.
    EXPECT_EQ(errorOf([] { (void)parseHexColor(QStringLiteral(" 12345 ")); }), "Invalid hex color:  12345 ");
    // Eight characters that a lenient number parser or QColor would take.
    for (const char* bad : {"#GG0000", "-FFFFFFF", "+FFFFFFF", "0x00FF00", "FF 00 FF", "##FF00FF", "#yellow"}) {
        // Length alone cannot reject these: "-FFFFFFF" has eight characters and "#yellow" has six
        // after its mark, so the characters themselves have to be checked as hex digits.
        EXPECT_THROW((void)parseHexColor(QString::fromUtf8(bad)), PaletteFormatError) << bad;
    }
}

TEST(PaletteVariantTest, EyePresetFollowsTheCanvasAndKeysOverrideIt) {
    // The JSON holds no dark or light flag. The near-black canvas selects the dark preset here,
    // and the near-white one below selects the light preset.
    const PaletteVariant dark = PaletteVariant::fromJson(variantJson("#0C0B0A"));
    EXPECT_EQ(dark.eye, EyeTokenSet::darkPreset(dark.brand));
    const PaletteVariant light = PaletteVariant::fromJson(variantJson("#F6F3EF"));
    EXPECT_EQ(light.eye, EyeTokenSet::lightPreset(light.brand));
    // Pins one absolute value as well, since the comparison above would still pass if the preset
    // itself changed.
    EXPECT_EQ(light.eye.orbit.argb(), 0xFFEDE6DDu);

    Json onlyOrbit = variantJson("#F6F3EF");
    onlyOrbit["eye"] = parse(R"({"orbit": "#010203", "iris": "#FFFFFF", "pupil": "#FFFFFF", "lid": null})");
    // Starting from the preset and replacing one field lets a single comparison cover the tokens
    // that must stay as well as the one that must change. The white iris and pupil in the JSON
    // must leave no trace.
    EyeTokenSet expected = EyeTokenSet::lightPreset(light.brand);
    expected.orbit = Color::fromArgb(0xFF010203);
    // The iris and pupils stay the brand's; null takes the preset.
    EXPECT_EQ(PaletteVariant::fromJson(onlyOrbit).eye, expected);
}

TEST(PaletteVariantTest, BrandDefaultsDeriveTheEyeColours) {
    // None of the four eye colours is in the JSON, so all of them are derived: the iris pair from
    // the primary, the pupil pair from the ink on it.
    const BrandTokens brand = PaletteVariant::fromJson(variantJson()).brand;
    EXPECT_EQ(brand.iris, brand.primary);
    EXPECT_EQ(brand.irisMuted, brand.primary.deepen(0.38));
    // A dark ink (Y < 0.42) is the pupil.
    EXPECT_EQ(brand.pupil, brand.onPrimary);
    EXPECT_EQ(brand.pupilDeep, brand.pupil.deepen(0.22));

    Json lightInk = variantJson();
    // White has a luminance of 1, above the 0.42 limit, so the ink cannot serve as the pupil and a
    // mixed colour has to take its place.
    lightInk["brand"]["onPrimary"] = "#FFFFFF";
    lightInk["brand"]["iris"] = "#112233";
    // Null in an optional colour counts as absent and gets the derived value. Null in a required
    // colour is an error instead, as the error cases below show.
    lightInk["brand"]["pupilDeep"] = nullptr;
    const BrandTokens derived = PaletteVariant::fromJson(lightInk).brand;
    EXPECT_EQ(derived.iris.argb(), 0xFF112233u);
    // The mix uses the primary and the accent as given, not the overridden iris "#112233": setting
    // the iris must not shift the pupil.
    const Color pupil = Color::lerp(derived.accent.deepen(0.35), derived.primary.deepen(0.55), 0.55);
    EXPECT_EQ(derived.pupil, pupil);
    // The deep pupil follows the pupil that was finally chosen, here the mixed one, and not the
    // ink.
    EXPECT_EQ(derived.pupilDeep, pupil.deepen(0.22));
}

TEST(PaletteVariantTest, MascotDefaultsAndTheFurAlias) {
    const struct {
        // A null pointer stands for a variant with no "mascot" key, which must give the same
        // result as an empty object.
        const char* mascot;
        std::uint32_t mark, coat, nose;
        // The spot has no fixed default: it takes the brand's primary, so it is compared with
        // that. The last case sets "#303030" and is the one where the two differ.
        bool spotIsPrimary;
    } cases[] = {
        {nullptr, 0xFF444444, 0xFFFDFDFC, 0xFFF6A1B1, true},
        {R"({})", 0xFF444444, 0xFFFDFDFC, 0xFFF6A1B1, true},
        {R"({"fur": "#101010"})", 0xFF101010, 0xFFFDFDFC, 0xFFF6A1B1, true},
        {R"({"fur": "#101010", "mark": "#202020", "spot": "#303030", "coat": null})", 0xFF202020, 0xFFFDFDFC,
         0xFFF6A1B1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mascot ? c.mascot : "no mascot");
        Json v = variantJson();
        if (c.mascot) {
            // Written just for cases that have a text, so the first case parses a variant without
            // the key. In the last case both names are present, and "mark" wins over its alias
            // "fur": the result is 0xFF202020, not 0xFF101010.
            v["mascot"] = parse(c.mascot);
        }
        const PaletteVariant variant = PaletteVariant::fromJson(v);
        EXPECT_EQ(variant.mascot.mark.argb(), c.mark);
        EXPECT_EQ(variant.mascot.coat.argb(), c.coat);
        EXPECT_EQ(variant.mascot.nose.argb(), c.nose);
        EXPECT_EQ(variant.mascot.spot == variant.brand.primary, c.spotIsPrimary);
    }
}

// The dividing rule: a value of the wrong JSON kind, or a required key that is absent, is a type
// error; a text that is not a colour is a format error.
TEST(PaletteVariantTest, TypeAndFormatErrorsAreKeptApart) {
    const struct {
        const char* pointer;
        Json value;
        bool typeError;
    } cases[] = {
        {"/brand/primary", nullptr, true},        // required colour null
        {"/brand/power", 12, true},               // a number where a colour text belongs
        {"/surfaces", "#FFFFFF", true},           // a text where an object belongs
        {"/mascot", Json::array(), true},         // an optional object of the wrong type
        {"/eye", Json::object({{"lid", true}}), true},
        {"/conn/idle", "#12345", false},          // malformed colour
        {"/brand/iris", "blue", false},
        {"/text/onSurfaceDim", "#GGGGGG", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pointer);
        Json v = variantJson();
        // Indexing with a JSON pointer creates a missing last key. "/eye", "/mascot" and
        // "/brand/iris" are therefore added to the variant, while the other pointers replace a
        // value that is there.
        v[Json::json_pointer(c.pointer)] = c.value;
        if (c.typeError) {
            EXPECT_THROW((void)PaletteVariant::fromJson(v), PaletteTypeError);
        } else {
            EXPECT_THROW((void)PaletteVariant::fromJson(v), PaletteFormatError);
        }
    }
    Json missing = variantJson();
    // Leaving out a required object counts as a type error, just like giving it the wrong kind.
    missing.erase("text");
    EXPECT_THROW((void)PaletteVariant::fromJson(missing), PaletteTypeError);
    Json palette = paletteJson("a");
    // The same rule holds one level up, for the palette's own keys.
    palette.erase("labelKey");
    EXPECT_THROW((void)ColorPalette::fromJson(palette), PaletteTypeError);
}

TEST(ColorPaletteTest, BuiltInWarmCaramelIsExact) {
    // A reference to one shared object: later tests compare its address to prove that a fallback
    // returned this very palette.
    const ColorPalette& p = ColorPalette::builtIn();
    EXPECT_EQ(p.id, QStringLiteral("warm-caramel"));
    EXPECT_EQ(p.labelKey, QStringLiteral("paletteWarmCaramel"));
    // token, dark, light: the whole table.
    const std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> table = {
        {"bg", 0xFF0C0B0A, 0xFFF6F3EF},
        {"brand.primary", 0xFFE5AB6F, 0xFFE5AB6F}, {"brand.primaryHi", 0xFFF0C79B, 0xFFF0C79B},
        {"brand.onPrimary", 0xFF2A2118, 0xFF2A2118}, {"brand.secondary", 0xFF454545, 0xFF454545},
        {"brand.accent", 0xFFF59CAD, 0xFFF59CAD}, {"brand.tertiary", 0xFFF1EE99, 0xFFF1EE99},
        {"brand.power", 0xFF7FC9A0, 0xFF7FC9A0}, {"brand.iris", 0xFFE3901C, 0xFFE3861C},
        {"brand.irisMuted", 0xFF8D6A44, 0xFF8D6A44}, {"brand.pupil", 0xFF2A2118, 0xFF2A2118},
        {"brand.pupilDeep", 0xFF201912, 0xFF201912},
        {"surfaces.card", 0xFF1A1816, 0xFFFFFFFF}, {"surfaces.raised", 0xFF2B2825, 0xFFEFEAE3},
        {"surfaces.track", 0xFF131210, 0xFFF0ECE6}, {"surfaces.hairline", 0x12FFFFFF, 0x14000000},
        {"surfaces.hairlineStrong", 0x1AFFFFFF, 0x22000000},
        {"onSurfaceDim", 0xFFA8A199, 0xFF6E665C},
        {"conn.connected", 0xFFF7F2E8, 0xFFC68A4E}, {"conn.connecting", 0xFFF5A623, 0xFFC77E12},
        {"conn.warning", 0xFFF5A623, 0xFFC77E12}, {"conn.error", 0xFFF0556B, 0xFFD63E54},
        {"conn.idle", 0xFF6E6A66, 0xFF9A938B},
        {"mascot.mark", 0xFF444444, 0xFF444444}, {"mascot.coat", 0xFFFDFDFC, 0xFFFDFDFC},
        {"mascot.spot", 0xFFE5AB6F, 0xFFE5AB6F}, {"mascot.nose", 0xFFF6A1B1, 0xFFF6A1B1},
        {"eye.orbit", 0xFF141210, 0xFFEDE6DD}, {"eye.lid", 0xFF121010, 0xFFD4CBC0},
        {"eye.lidHi", 0xFF1A1816, 0xFFE0D8CE}, {"eye.scleraInner", 0xFFC4BAB0, 0xFFFFFCF8},
        {"eye.scleraMid", 0xFF9A9088, 0xFFF8F2EA}, {"eye.scleraEdge", 0xFF5C5650, 0xFFEDE6DE},
        {"eye.irisMuted", 0xFF8E6A45, 0xFF9A8E82}, {"eye.iris", 0xFFE3901C, 0xFFE3861C},
        {"eye.pupil", 0xFF2A2118, 0xFF2A2118}, {"eye.pupilDeep", 0xFF201912, 0xFF201912},
        {"eye.limbalRing", 0xFF0E0C0A, 0xFF0E0C0A},
    };
    // Finds a colour by its dotted name. The two tokens that belong to no set are answered first,
    // as they have no dot to split at; the rest goes through the field list of the set's type.
    auto lookup = [](const PaletteVariant& v, const std::string& token) -> Color {
        if (token == "bg") return v.bg;
        if (token == "onSurfaceDim") return v.onSurfaceDim;
        const auto dot = token.find('.');
        const std::string set = token.substr(0, dot);
        const std::string name = token.substr(dot + 1);
        auto find = [&](const auto& value) -> Color {
            // Each token type lists its fields as a name and a member pointer, so this loop
            // reaches a newly added field without a change here. decay_t strips const and the
            // reference, which is needed to call the static fields().
            for (const auto& field : std::decay_t<decltype(value)>::fields()) {
                if (name == field.name) return value.*field.member;
            }
            // A misspelt name is reported as a failure and yields a default colour, so the loop
            // over the table goes on and can show further errors.
            ADD_FAILURE() << "no token " << token;
            return {};
        };
        if (set == "brand") return find(v.brand);
        if (set == "surfaces") return find(v.surfaces);
        if (set == "conn") return find(v.conn);
        if (set == "mascot") return find(v.mascot);
        // Any other set name ends up here too, so a misspelt set is noticed when its token name is
        // not an eye field.
        return find(v.eye);
    };
    std::size_t colours = 0;
    for (const auto& [token, dark, light] : table) {
        EXPECT_EQ(lookup(p.dark, token).argb(), dark) << token;
        EXPECT_EQ(lookup(p.light, token).argb(), light) << token;
    }
    // The 3 and the -1 leave two, for "bg" and "onSurfaceDim", which are in no set. With 11 brand,
    // 5 surface, 5 conn, 4 mascot and 11 eye rows the table has 38. A field added to a token type
    // breaks this equality until the table gets a row for it.
    colours = 3 + BrandTokens::fields().size() + SurfaceTokenSet::fields().size() + ConnTokenSet::fields().size() +
              MascotTokenSet::fields().size() + EyeTokenSet::fields().size() - 1;
    EXPECT_EQ(table.size(), colours) << "the table names every token";
}

TEST(ColorPaletteCatalogTest, LoadsInOrderAndSteps) {
    PaletteAssets assets;
    // "b" is listed twice, at positions 1 and 3, and is also the default.
    assets.index("b", {"a", "b", "c", "b"});
    for (const char* id : {"a", "b", "c"}) {
        assets.write(QString::fromLatin1(id) + ".json", paletteJson(id).dump());
    }
    const ColorPaletteCatalog catalog = assets.load();
    ASSERT_EQ(catalog.palettes().size(), 4u);  // a repeated id is a repeated entry
    EXPECT_EQ(catalog.defaultId(), QStringLiteral("b"));
    EXPECT_EQ(catalog.defaultPalette().labelKey, QStringLiteral("label-b"));
    // The pointer leads into the catalogue's own list, so it must not be used after the catalogue
    // is gone.
    EXPECT_EQ(catalog.byId(QStringLiteral("c")), &catalog.palettes()[2]);
    EXPECT_EQ(catalog.byId(QStringLiteral("x")), nullptr);
    // With a repeated id the first position counts: 1, not 3.
    EXPECT_EQ(catalog.indexOf(QStringLiteral("b")), 1);
    EXPECT_EQ(catalog.indexOf(QStringLiteral("x")), -1);

    // Built directly from parsed palettes, with no files. The constructor accepts a default id
    // that is not in the list, which the last check of this test needs.
    const ColorPaletteCatalog abc(QStringLiteral("zz"), {ColorPalette::fromJson(paletteJson("a")),
                                                         ColorPalette::fromJson(paletteJson("b")),
                                                         ColorPalette::fromJson(paletteJson("c"))});
    // Stepping wraps around at both ends: after "c" comes "a", and before "a" comes "c".
    EXPECT_EQ(abc.nextId(QStringLiteral("c")), QStringLiteral("a"));
    EXPECT_EQ(abc.nextId(QStringLiteral("a")), QStringLiteral("b"));
    EXPECT_EQ(abc.previousId(QStringLiteral("a")), QStringLiteral("c"));
    EXPECT_EQ(abc.previousId(QStringLiteral("c")), QStringLiteral("b"));
    // An unknown id has no neighbours, so both directions lead to the first palette.
    EXPECT_EQ(abc.nextId(QStringLiteral("x")), QStringLiteral("a"));
    EXPECT_EQ(abc.previousId(QStringLiteral("x")), QStringLiteral("a"));
    // A default id that names no palette falls back to the built-in palette.
    EXPECT_EQ(&abc.defaultPalette(), &ColorPalette::builtIn());
}

TEST(ColorPaletteCatalogTest, EmptyOrderGivesAnEmptyCatalogue) {
    PaletteAssets assets;
    assets.index("a", {});
    const ColorPaletteCatalog catalog = assets.load();
    EXPECT_TRUE(catalog.palettes().empty());
    // With nothing to step to, both directions give no id, yet the default palette is still usable
    // because it falls back to the built-in one.
    EXPECT_EQ(catalog.nextId(QStringLiteral("a")), std::nullopt);
    EXPECT_EQ(catalog.previousId(QStringLiteral("a")), std::nullopt);
    EXPECT_EQ(catalog.defaultPalette().id, QStringLiteral("warm-caramel"));
}

TEST(ColorPaletteCatalogTest, AnyFailureEndsTheWholeLoad) {
    // The same valid a.json is written in each case, so the failure comes from the one thing the
    // case gets wrong.
    const std::string good = paletteJson("a").dump();
    Json badColour = paletteJson("c");
    // Sits deep inside the light variant of the second palette, so the message has to travel up
    // through all levels of parsing and the load.
    badColour["light"]["conn"]["idle"] = "#XYZ";
    const struct {
        const char* name;
        std::string index;
        std::string sage, c;
        // Looked for inside the message, so a case need not spell out the wording around it.
        std::string expected;
    } cases[] = {
        {"mismatched id", R"({"defaultId":"a","order":["a","sage"]})", paletteJson("sage-fern").dump(), "",
         "Palette file sage.json has mismatched id sage-fern"},
        {"missing file", R"({"defaultId":"a","order":["a","c"]})", "", "", "Unable to load asset: "
         "packages/ui/assets/color_palettes/c.json"},
        {"malformed JSON", R"({"defaultId":"a","order":["a","c"]})", "", "{\"id\": ", "Malformed JSON"},
        {"bad colour", R"({"defaultId":"a","order":["a","c"]})", "", badColour.dump(), "Invalid hex color: #XYZ"},
        {"order not a list", R"({"defaultId":"a","order":"a"})", "", "", "\"order\""},
        {"id not a text", R"({"defaultId":"a","order":["a",7]})", "", "", "\"order\""},
        {"no default id", R"({"order":["a"]})", "", "", "defaultId"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PaletteAssets assets;
        assets.write("index.json", c.index);
        assets.write("a.json", good);
        // A palette file is written just for a case that has text for it, so in "missing file" the
        // index names a c.json that does not exist.
        if (!c.sage.empty()) assets.write("sage.json", c.sage);
        if (!c.c.empty()) assets.write("c.json", c.c);
        const std::string error = errorOf([&] { (void)assets.load(); });
        // A load that succeeds gives "no error", which contains none of the expected fragments, so
        // it fails the case as well.
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
    // Not even the folder exists here. The index is itself an asset, so its absence is a load
    // error and not an empty catalogue.
    PaletteAssets noIndex;
    EXPECT_THROW((void)noIndex.load(), AssetLoadError);
}

TEST(ColorPaletteCatalogTest, ShippedAssetsLoad) {
    auto assets = std::make_shared<DirectoryAssetBundle>();  // the compiled-in resources
    const ColorPaletteCatalog catalog = test::await(ColorPaletteCatalog::loadFromAssets(assets));
    // Fails if the shipped default id names no palette: byId would give null, while defaultPalette
    // would give the built-in one.
    EXPECT_EQ(&catalog.defaultPalette(), catalog.byId(catalog.defaultId()));
    // One palette per label key the settings screen names; the retired ids' successors among them.
    const std::vector<std::pair<QString, QString>> named = {
        {"warm-caramel", "paletteWarmCaramel"},   {"powder-blush", "palettePowderBlush"},
        {"sage-fern", "paletteSageFern"},         {"slate-periwinkle", "paletteSlatePeriwinkle"},
        {"ocean-teal", "paletteOceanTeal"},       {"forest-moss", "paletteForestMoss"},
        {"twilight-plum", "paletteTwilightPlum"}, {"smoke-pearl", "paletteSmokePearl"},
        {"blood-earth", "paletteBloodEarth"},
    };
    for (const auto& [id, labelKey] : named) {
        const ColorPalette* palette = catalog.byId(id);
        // Stops the test here, since the pointer is dereferenced in the next lines.
        ASSERT_NE(palette, nullptr) << id.toStdString();
        EXPECT_EQ(palette->labelKey, labelKey);
        // The eye preset follows the canvas, so a dark variant on a light canvas would get the
        // light eyes.
        EXPECT_TRUE(PaletteVariant::inferDark(palette->dark.bg)) << id.toStdString();
        EXPECT_FALSE(PaletteVariant::inferDark(palette->light.bg)) << id.toStdString();
    }
    // The shipped warm-caramel is the compiled-in one.
    EXPECT_EQ(*catalog.byId(QStringLiteral("warm-caramel")), ColorPalette::builtIn());
}

// Two levels of fallback: without a catalogue or without an id the built-in palette is used, and
// an id the catalogue does not know gives the catalogue's own default.
TEST(ColorPaletteCatalogTest, ActivePaletteFallsBackToTheBuiltIn) {
    const ColorPaletteCatalog catalog(QStringLiteral("b"), {ColorPalette::fromJson(paletteJson("a")),
                                                             ColorPalette::fromJson(paletteJson("b"))});
    EXPECT_EQ(&activePaletteFor(nullptr, QStringLiteral("a")), &ColorPalette::builtIn());  // loading or failed
    EXPECT_EQ(&activePaletteFor(&catalog, std::nullopt), &ColorPalette::builtIn());       // no id yet
    EXPECT_EQ(activePaletteFor(&catalog, QStringLiteral("a")).id, QStringLiteral("a"));
    // The unknown id ends at "b", the default given to the constructor, and not at the first
    // palette or the built-in one.
    EXPECT_EQ(activePaletteFor(&catalog, QStringLiteral("gone")).id, QStringLiteral("b"));
}
