#pragma once

#include <cstdint>

namespace tarvel {

/// Whether the busiest node looks throttled, and its download rate.
struct ThrottleVerdict {
    bool throttled = false;
    /// The busiest node's download rate in bytes per second; 0 when no node was judged.
    std::int64_t rate = 0;

    bool operator==(const ThrottleVerdict&) const = default;
};

} // namespace tarvel
