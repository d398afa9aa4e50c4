#pragma once

#include <QString>

#include <optional>

namespace tarvel {

/// `managed`: the provider manages its users' set-up (it sends an application mode or routes a
/// home country directly); `generic`: any other Clash configuration.
enum class SubscriptionKind { managed, generic };

/// The stored value name: "managed" or "generic".
[[nodiscard]] QString subscriptionKindName(SubscriptionKind kind);

/// The kind named exactly (case matters); none for any other text.
[[nodiscard]] std::optional<SubscriptionKind> subscriptionKindFromName(const QString& name);

} // namespace tarvel
