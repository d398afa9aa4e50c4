#pragma once

#include "base/timestamp.h"

#include <QString>
#include <QStringList>
#include <cstdint>

namespace tarvel {

/// One open connection of the core.
struct ConnectionInfo {
    /// The core's connection identifier.
    QString id;
    /// Bytes sent so far.
    std::int64_t upload = 0;
    /// Bytes received so far.
    std::int64_t download = 0;
    /// When the connection opened (the epoch when the core's time is absent or unreadable).
    Timestamp start;
    /// The proxy chain: first the node actually used, last the outermost group.
    QStringList chains;
    /// Destination host name; empty when absent.
    QString host;
    /// Destination address; empty when absent.
    QString destinationIP;
    /// Payload of the rule that matched; empty when absent.
    QString rulePayload;

    /// The node actually used: the first chain entry, empty without a chain.
    [[nodiscard]] QString node() const { return chains.isEmpty() ? QString() : chains.first(); }

    bool operator==(const ConnectionInfo&) const = default;
};

} // namespace tarvel
