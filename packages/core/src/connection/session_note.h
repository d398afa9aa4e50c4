#pragma once

#include "base/timestamp.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace tarvel {

/// What the application keeps of a running session so that a session adopted after a restart
/// keeps its start and its byte totals.
struct SessionNote {
    /// When the session began.
    Timestamp start;
    /// The core's running upload total at the session start, once known.
    std::optional<std::int64_t> upBase;
    /// The core's running download total at the session start, once known.
    std::optional<std::int64_t> downBase;

    /// "SessionNote(2026-12-15T06:33:28.123Z, up:10, down:null)".
    [[nodiscard]] QString toString() const;

    bool operator==(const SessionNote&) const = default;
};

/// The start of a session seen connected at `now`: the saved start when the session was not
/// started by a connect of this run (an adopted one) and the saved start is not in the future;
/// otherwise `now`.
[[nodiscard]] Timestamp sessionStartFor(Timestamp now, std::optional<Timestamp> savedStart, bool freshConnect);

} // namespace tarvel
