#pragma once

#include <QString>

namespace tarvel {

/// Why the failover judged the channel as it did.
enum class FailoverReason { ok, latencyFail, deadNoData, throttled, linkBottleneck, recovered };

/// "FailoverReason." and the value name.
[[nodiscard]] QString toString(FailoverReason value);
/// The value name alone.
[[nodiscard]] QString failoverReasonName(FailoverReason value);

} // namespace tarvel
