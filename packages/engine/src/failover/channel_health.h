#pragma once

#include "failover/failover_phase.h"
#include "failover/failover_reason.h"
#include "failover/failover_tier.h"

#include <QString>

namespace tarvel {

/// The failover's published verdict on the channel. Default-constructed it is the neutral verdict.
struct ChannelHealth {
    FailoverPhase phase = FailoverPhase::healthy;
    FailoverTier tier = FailoverTier::activeNode;
    FailoverReason reason = FailoverReason::ok;
    /// The node concerned; empty for none.
    QString node;

    /// "ChannelHealth(FailoverPhase.suspect, FailoverTier.activeNode, FailoverReason.throttled, node:Tokyo)";
    /// the node part only when there is one.
    [[nodiscard]] QString toString() const;

    bool operator==(const ChannelHealth&) const = default;
};

} // namespace tarvel
