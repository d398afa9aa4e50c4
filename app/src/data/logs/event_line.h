#pragma once

#include "data/logs/log_entry.h"

#include <QString>

#include <optional>

namespace tarvel {

/// One entry as its event-log line, without the line feed: a JSON object with "t" (UTC ISO-8601,
/// microseconds only when not zero), "l", "c" (when present), "m", "e" (when present) and "p"
/// (when not empty, parameters in their order).
[[nodiscard]] QString encodeEventLine(const LogEntry& entry);

/// The entry of one event-log line, or none for a blank line, one that is not a JSON object, or
/// one without a parsable "t", a text "m" and an entry level "l". Empty "c" and "e" count as
/// absent, and "p" counts only when it is an object.
[[nodiscard]] std::optional<LogEntry> decodeEventLine(const QString& line);

} // namespace tarvel
