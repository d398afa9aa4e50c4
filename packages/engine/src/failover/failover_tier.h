#pragma once

#include <QString>

namespace tarvel {

/// Which channel carries the traffic: the user's exit, another server of the subscription, or the DNS-tunnel fallback.
enum class FailoverTier { activeNode, alternateNode, emergency };

/// "FailoverTier." and the value name.
[[nodiscard]] QString toString(FailoverTier value);
/// The value name alone.
[[nodiscard]] QString failoverTierName(FailoverTier value);

} // namespace tarvel
