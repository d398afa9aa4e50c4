#pragma once

#include "base/timestamp.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace tarvel {

/// What the core tells of one proxy or group: its type and its latest delay measurement.
struct ProxyNode {
    /// The core's type name ("Selector", "Shadowsocks", ...); empty when the core gave none.
    QString type;
    /// Delay in milliseconds of the most recent history entry; none when it is not above 0.
    std::optional<std::int64_t> lastDelay;
    /// Time of the most recent history entry, kept even when that test failed (delay 0).
    std::optional<Timestamp> lastDelayAt;

    /// The node built from its most recent delay-history entry (none of either when there is no
    /// history): a delay that is not above 0 gives no `lastDelay`, its time is kept.
    [[nodiscard]] static ProxyNode fromLastHistoryEntry(QString type, std::optional<std::int64_t> delay,
                                                        std::optional<Timestamp> at);

    bool operator==(const ProxyNode&) const = default;
};

} // namespace tarvel
