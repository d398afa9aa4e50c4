#pragma once

#include "vpn_engine/traffic.h"

#include <cstdint>
#include <optional>

namespace tarvel {

/// The byte counters of the current session.
struct SessionBytes {
    /// Bytes sent in this session.
    std::int64_t up = 0;
    /// Bytes received in this session.
    std::int64_t down = 0;
    /// The core's running upload total at the session start, once a frame carried one.
    std::optional<std::int64_t> upBase;
    /// The core's running download total at the session start.
    std::optional<std::int64_t> downBase;

    bool operator==(const SessionBytes&) const = default;
};

/// Counters after one traffic frame. A frame with both running totals counts from the bases (the
/// first such frame sets them; a total below its base means the core's counters restarted, so
/// that direction re-bases instead of going negative); a frame without them adds its rates.
[[nodiscard]] SessionBytes foldSessionTraffic(const Traffic& frame, const SessionBytes& counters);

} // namespace tarvel
