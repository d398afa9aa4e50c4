#pragma once

#include "palette/color_palette.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace tarvel {

class AssetBundle;

/// The palettes the user can choose from, in catalogue order, read once from the assets.
class ColorPaletteCatalog {
public:
    /// The index asset; each palette is "color_palettes/<id>.json" beside it.
    static inline const QString kIndexAsset = QStringLiteral("packages/ui/assets/color_palettes/index.json");
    static inline const QString kPaletteFolder = QStringLiteral("packages/ui/assets/color_palettes/");

    ColorPaletteCatalog(QString defaultId, std::vector<ColorPalette> palettes);

    /// Reads the index and every palette it lists. The first failure ends the load with no partial
    /// catalogue: AssetLoadError for a missing asset, PaletteFormatError for malformed JSON, a bad
    /// colour or a file whose id differs from its name, PaletteTypeError for a missing key or a
    /// value of the wrong type.
    [[nodiscard]] static QCoro::Task<ColorPaletteCatalog> loadFromAssets(std::shared_ptr<AssetBundle> assets);

    /// As read from the index; not checked against the palettes.
    [[nodiscard]] const QString& defaultId() const { return m_defaultId; }
    [[nodiscard]] const std::vector<ColorPalette>& palettes() const { return m_palettes; }

    /// The first palette with this id, or none.
    [[nodiscard]] const ColorPalette* byId(const QString& id) const;
    /// The position of that palette, else -1.
    [[nodiscard]] int indexOf(const QString& id) const;
    /// The id after `id`, wrapping around; the first id when `id` is not listed; none when empty.
    [[nodiscard]] std::optional<QString> nextId(const QString& id) const;
    /// The id before `id`, wrapping around; the first id when `id` is not listed; none when empty.
    [[nodiscard]] std::optional<QString> previousId(const QString& id) const;
    /// The palette of `defaultId`, else the built-in palette.
    [[nodiscard]] const ColorPalette& defaultPalette() const;

private:
    QString m_defaultId;
    std::vector<ColorPalette> m_palettes;
};

/// The palette to show: the built-in one while the catalogue (null while loading or after a failed
/// load) or the chosen id has no value; else the catalogue's palette of that id, else its default.
[[nodiscard]] const ColorPalette& activePaletteFor(const ColorPaletteCatalog* catalog,
                                                   const std::optional<QString>& chosenId);

} // namespace tarvel
