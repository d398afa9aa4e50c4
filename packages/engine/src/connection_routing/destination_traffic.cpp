#include "connection_routing/destination_traffic.h"

#include <QHash>
#include <algorithm>
#include <limits>
#include <vector>

namespace tarvel {

namespace {

QString destinationOf(const ConnectionInfo& connection) {
    return (connection.host.isEmpty() ? connection.destinationIP : connection.host).trimmed();
}

// Byte counters come from the core; a sum must not wrap around.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

} // namespace

QList<DestinationTraffic> groupConnections(const QList<ConnectionInfo>& connections) {
    std::vector<std::vector<const ConnectionInfo*>> groups;
    QHash<QString, std::size_t> indexByKey;
    for (const auto& connection : connections) {
        const QString destination = destinationOf(connection);
        if (destination.isEmpty()) {
            continue;
        }
        const QString key = destination + QChar(u'\0') + connection.node();
        auto it = indexByKey.find(key);
        if (it == indexByKey.end()) {
            it = indexByKey.insert(key, groups.size());
            groups.emplace_back();
        }
        groups[*it].push_back(&connection);
    }

    QList<DestinationTraffic> rows;
    rows.reserve(static_cast<qsizetype>(groups.size()));
    for (const auto& group : groups) {
        const ConnectionInfo& first = *group.front();
        DestinationTraffic row;
        row.destination = destinationOf(first);
        row.routing = connectionRouting(first);
        row.node = row.routing == ConnectionRouting::tunnelled ? first.node() : QString();
        row.connections = static_cast<std::int64_t>(group.size());
        row.latestStart = first.start;
        bool sharedPayload = true;
        for (const ConnectionInfo* connection : group) {
            row.upload = saturatingAdd(row.upload, connection->upload);
            row.download = saturatingAdd(row.download, connection->download);
            row.latestStart = std::max(row.latestStart, connection->start);
            sharedPayload = sharedPayload && connection->rulePayload == first.rulePayload;
        }
        row.rulePayload = sharedPayload ? first.rulePayload : QString();
        rows.append(row);
    }
    // Stable: rows that started at the same time keep their first-seen order.
    std::stable_sort(rows.begin(), rows.end(), [](const DestinationTraffic& a, const DestinationTraffic& b) {
        return a.latestStart > b.latestStart;
    });
    return rows;
}

} // namespace tarvel
