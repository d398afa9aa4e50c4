#pragma once

#include "vpn_engine/proxy_group_kind.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace tarvel {

/// One proxy group of the core.
struct ProxyGroup {
    /// The group's name in the core.
    QString name;
    ProxyGroupKind kind = ProxyGroupKind::other;
    /// The member the group currently uses.
    std::optional<QString> now;
    /// The member names in the core's order.
    QStringList all;

    bool operator==(const ProxyGroup&) const = default;
};

} // namespace tarvel
