#include "bypass/bypass_kind.h"

namespace tarvel {

QString bypassKindName(BypassKind kind) {
    switch (kind) {
    case BypassKind::domainSuffix: return QStringLiteral("domainSuffix");
    case BypassKind::domainExact: return QStringLiteral("domainExact");
    case BypassKind::domainKeyword: return QStringLiteral("domainKeyword");
    case BypassKind::domainWildcard: return QStringLiteral("domainWildcard");
    case BypassKind::ipCidr: return QStringLiteral("ipCidr");
    case BypassKind::ipCidr6: return QStringLiteral("ipCidr6");
    }
    return {};
}

std::optional<BypassKind> bypassKindFromName(const QString& name) {
    for (const BypassKind kind : allBypassKinds) {
        if (bypassKindName(kind) == name) {
            return kind;
        }
    }
    return std::nullopt;
}

QString clashType(BypassKind kind) {
    switch (kind) {
    case BypassKind::domainSuffix: return QStringLiteral("DOMAIN-SUFFIX");
    case BypassKind::domainExact: return QStringLiteral("DOMAIN");
    case BypassKind::domainKeyword: return QStringLiteral("DOMAIN-KEYWORD");
    case BypassKind::domainWildcard: return QStringLiteral("DOMAIN-WILDCARD");
    case BypassKind::ipCidr: return QStringLiteral("IP-CIDR");
    case BypassKind::ipCidr6: return QStringLiteral("IP-CIDR6");
    }
    return {};
}

std::optional<BypassKind> bypassKindFromClashType(const QString& type) {
    for (const BypassKind kind : allBypassKinds) {
        if (clashType(kind) == type) {
            return kind;
        }
    }
    return std::nullopt;
}

bool isDomainKind(BypassKind kind) {
    return kind == BypassKind::domainSuffix || kind == BypassKind::domainExact ||
           kind == BypassKind::domainKeyword || kind == BypassKind::domainWildcard;
}

} // namespace tarvel
