#include "vpn_engine/proxy_group_kind.h"

namespace tarvel {

QString proxyGroupKindName(ProxyGroupKind kind) {
    switch (kind) {
    case ProxyGroupKind::selector:
        return QStringLiteral("selector");
    case ProxyGroupKind::urlTest:
        return QStringLiteral("urlTest");
    case ProxyGroupKind::fallback:
        return QStringLiteral("fallback");
    case ProxyGroupKind::loadBalance:
        return QStringLiteral("loadBalance");
    case ProxyGroupKind::relay:
        return QStringLiteral("relay");
    case ProxyGroupKind::other:
        return QStringLiteral("other");
    }
    return {};
}

QString toString(ProxyGroupKind kind) {
    return QStringLiteral("ProxyGroupKind.") + proxyGroupKindName(kind);
}

ProxyGroupKind proxyGroupKindFromCoreType(const std::optional<QString>& coreType) {
    if (!coreType) {
        return ProxyGroupKind::other;
    }
    const QString& type = *coreType;
    if (type == QLatin1String("Selector")) {
        return ProxyGroupKind::selector;
    }
    if (type == QLatin1String("URLTest")) {
        return ProxyGroupKind::urlTest;
    }
    if (type == QLatin1String("Fallback")) {
        return ProxyGroupKind::fallback;
    }
    if (type == QLatin1String("LoadBalance")) {
        return ProxyGroupKind::loadBalance;
    }
    if (type == QLatin1String("Relay")) {
        return ProxyGroupKind::relay;
    }
    return ProxyGroupKind::other;
}

} // namespace tarvel
