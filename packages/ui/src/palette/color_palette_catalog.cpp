/*
 * Loads the palettes named by an index asset and answers lookups by id over them. Loading runs as
 * a coroutine: index first, then one file after another in the index's order, which is also the
 * order that stepping to the next or previous id follows. Lookups scan the list, and a missing
 * palette leads to the default and finally to the built-in one.
 */
#include "palette/color_palette_catalog.h"

#include "assets/asset_bundle.h"
#include "palette/palette_errors.h"
#include "palette/palette_json.h"

namespace tarvel {

namespace {

// Turns the JSON library's parse error into a PaletteFormatError naming the asset, so callers need
// not know that library's exceptions.
Json decode(const QString& text, const QString& key) {
    try {
        return Json::parse(text.toStdString());
    } catch (const Json::exception& error) {
        throw PaletteFormatError(("Malformed JSON in " + key + ": ").toStdString() + error.what());
    }
}

} // namespace

ColorPaletteCatalog::ColorPaletteCatalog(QString defaultId, std::vector<ColorPalette> palettes)
    : m_defaultId(std::move(defaultId)), m_palettes(std::move(palettes)) {}

// `assets` is taken by value so that the coroutine holds a share of the bundle while it is
// suspended.
QCoro::Task<ColorPaletteCatalog> ColorPaletteCatalog::loadFromAssets(std::shared_ptr<AssetBundle> assets) {
    auto indexTask = assets->loadString(kIndexAsset);
    const QString indexText = co_await indexTask;
    const Json index = decode(indexText, kIndexAsset);
    palette_json::expectObject(index, "the palette index");
    QString defaultId = palette_json::requiredText(index, "defaultId");
    auto order = index.find("order");
    if (order == index.end() || !order->is_array()) {
        throw PaletteTypeError("the palette index needs an \"order\" array");
    }
    // All ids are checked before the first palette file is requested, so a bad entry fails early.
    std::vector<QString> ids;
    for (const Json& id : *order) {
        if (!id.is_string()) {
            throw PaletteTypeError("\"order\" must hold palette ids as texts");
        }
        ids.push_back(QString::fromStdString(id.get<std::string>()));
    }
    std::vector<ColorPalette> palettes;
    for (const QString& id : ids) {
        const QString key = kPaletteFolder + id + ".json";
        auto fileTask = assets->loadString(key);
        const QString text = co_await fileTask;
        ColorPalette palette = ColorPalette::fromJson(decode(text, key));
        // Later lookups go by the palette's own id, so a mismatch would leave the listed id
        // impossible to find.
        if (palette.id != id) {
            throw PaletteFormatError(("Palette file " + id + ".json has mismatched id " + palette.id).toStdString());
        }
        palettes.push_back(std::move(palette));
    }
    co_return ColorPaletteCatalog(std::move(defaultId), std::move(palettes));
}

// The pointer refers into this catalogue's vector and is valid only as long as that is.
const ColorPalette* ColorPaletteCatalog::byId(const QString& id) const {
    const int index = indexOf(id);
    return index < 0 ? nullptr : &m_palettes[static_cast<std::size_t>(index)];
}

int ColorPaletteCatalog::indexOf(const QString& id) const {
    for (std::size_t i = 0; i < m_palettes.size(); ++i) {
        if (m_palettes[i].id == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::optional<QString> ColorPaletteCatalog::nextId(const QString& id) const {
    // Besides having no id to return, an empty list would make the modulo below divide by zero.
    if (m_palettes.empty()) {
        return std::nullopt;
    }
    const int index = indexOf(id);
    const int count = static_cast<int>(m_palettes.size());
    // With three palettes, index 2 gives (2 + 1) % 3 = 0.
    return m_palettes[static_cast<std::size_t>(index < 0 ? 0 : (index + 1) % count)].id;
}

std::optional<QString> ColorPaletteCatalog::previousId(const QString& id) const {
    if (m_palettes.empty()) {
        return std::nullopt;
    }
    const int index = indexOf(id);
    const int count = static_cast<int>(m_palettes.size());
    // Adding `count` first keeps the sum from going negative: index 0 of three gives (0 + 3 - 1) %
    // 3 = 2.
    return m_palettes[static_cast<std::size_t>(index < 0 ? 0 : (index + count - 1) % count)].id;
}

const ColorPalette& ColorPaletteCatalog::defaultPalette() const {
    const ColorPalette* palette = byId(m_defaultId);
    return palette ? *palette : ColorPalette::builtIn();
}

const ColorPalette& activePaletteFor(const ColorPaletteCatalog* catalog, const std::optional<QString>& chosenId) {
    // Without a chosen id even a loaded catalogue's default is passed over; that default serves
    // only ids the catalogue does not list.
    if (!catalog || !chosenId) {
        return ColorPalette::builtIn();
    }
    const ColorPalette* palette = catalog->byId(*chosenId);
    return palette ? *palette : catalog->defaultPalette();
}

} // namespace tarvel
