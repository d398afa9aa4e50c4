#pragma once

#include <QString>

#include <array>
#include <optional>

namespace tarvel {

/// What a bypass rule matches; each kind maps to one core rule type.
enum class BypassKind {
    domainSuffix,
    domainExact,
    domainKeyword,
    domainWildcard,
    ipCidr,
    ipCidr6,
};

/// Every kind, in declaration order.
inline constexpr std::array<BypassKind, 6> allBypassKinds{
    BypassKind::domainSuffix, BypassKind::domainExact, BypassKind::domainKeyword,
    BypassKind::domainWildcard, BypassKind::ipCidr, BypassKind::ipCidr6,
};

/// The persisted value name ("domainSuffix").
[[nodiscard]] QString bypassKindName(BypassKind kind);

/// The kind whose value name is exactly `name`, else none.
[[nodiscard]] std::optional<BypassKind> bypassKindFromName(const QString& name);

/// The core rule type ("DOMAIN-SUFFIX").
[[nodiscard]] QString clashType(BypassKind kind);

/// The kind whose core rule type is exactly `type`, else none.
[[nodiscard]] std::optional<BypassKind> bypassKindFromClashType(const QString& type);

/// True for the four kinds that match host names.
[[nodiscard]] bool isDomainKind(BypassKind kind);

} // namespace tarvel
