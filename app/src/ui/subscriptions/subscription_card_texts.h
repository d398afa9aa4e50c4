#pragma once

#include "base/timestamp.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tarvel {

class AppLocalizations;

/// A byte count on a card: "1.5 GB" from 1073741824 bytes up (one decimal), whole "MB" from
/// 1048576 up, else whole "KB"; rounded, "." as the decimal point in both languages.
[[nodiscard]] QString subscriptionBytesText(const AppLocalizations& catalogue, std::int64_t bytes);

/// The age of the last update ("Updated 5 min ago", each count rounded down); none without an
/// update time. An update in the future reads as just now.
[[nodiscard]] std::optional<QString> subscriptionLastUpdatedLabel(const AppLocalizations& catalogue,
                                                                  std::optional<Timestamp> updatedAt, Timestamp now);

/// `text` with every space a no-break space, so that the phrase never wraps inside.
[[nodiscard]] QString wholePhrase(QString text);

/// The glyph name of a card's update caption: "handTap" without an interval, "calendarDay" for
/// 24 hours, "calendarRange" above that, "clock" below.
[[nodiscard]] QString subscriptionIntervalIcon(std::optional<std::int64_t> hours);

/// The caption under a card's name: the interval's label and, when there is one, the age of
/// the last update, each kept whole, joined by "  ·  ".
[[nodiscard]] QString subscriptionIntervalCaption(const QString& intervalLabel, const std::optional<QString>& lastUpdated);

} // namespace tarvel
