#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tarvel {

class AppLocalizations;

/// Width of one line of text in a font, from the one measuring function over the bundled fonts.
using TextWidthMeasure = std::function<double(const QString& text, const QFont& font)>;

/// The statistic labels in the single-column order: download, upload, received, sent.
[[nodiscard]] QStringList homeStatLabels(const AppLocalizations& catalogue);

/// The six texts that bound the widest value a cell can show (the widest rates and byte counts of
/// each unit just before the next one takes over).
[[nodiscard]] QStringList homeStatWidestValues(const AppLocalizations& catalogue);

/// The column width: at least 114 × s, room for the widest value and its 30 × s padding, and for
/// the widest label after its 9 × s icon and 4-unit gap. The fonts' pixel sizes are before the
/// text scale (none counts as 1); the widest text is rounded up to a whole pixel.
[[nodiscard]] double homeStatColumnWidth(const QFont& labelFont, const QStringList& labels,
                                         std::optional<double> textScale, const QFont& valueFont,
                                         const QStringList& values, double s, const TextWidthMeasure& measure);

/// Whether the statistics lay out as a grid: a window narrower than 600.
[[nodiscard]] bool homeStatsAreGrid(double windowWidth);

/// The statistics' width: one column, or two and their 16 × s gap in the grid layout.
[[nodiscard]] double homeSessionStatsWidth(double columnWidth, bool grid, double s);

/// Whether the grid layout has room for two columns in `offeredWidth`.
[[nodiscard]] bool homeStatsFitTwoColumns(double offeredWidth, double columnWidth, double s);

} // namespace tarvel
