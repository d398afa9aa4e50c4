#include "platform/tray/selectable_server_groups.h"

#include "connection/exit_members.h"
#include "ui/connection/server_measurements.h"

namespace tarvel {

std::vector<TrayServerGroup> selectableServerGroups(const std::optional<ProxyTopology>& topology, RoutingMode mode) {
    std::vector<TrayServerGroup> out;
    if (!topology) {
        return out;
    }
    const bool globalMode = mode == RoutingMode::global;
    for (const auto& group : topology->groups) {
        if (group.kind != ProxyGroupKind::selector || (group.name == QLatin1String("GLOBAL")) != globalMode) {
            continue;
        }
        const QStringList offered = offeredServerMembers(group);
        if (offered.size() < 2) {
            continue;
        }
        const auto fastest = fastestMeasuredMember(group, topology->nodes);
        QList<ProxyNode> measuredNodes;
        TrayServerGroup entry;
        entry.name = group.name;
        entry.current = group.now;
        for (const auto& member : offered) {
            TrayServerNode node{member, std::nullopt, false, fastest && *fastest == member};
            const auto found = topology->nodes.find(member);
            if (found != topology->nodes.end()) {
                measuredNodes.push_back(found->second);
                node.delayMs = found->second.lastDelay;
                node.noAnswer = found->second.lastDelayAt.has_value() && !found->second.lastDelay;
            }
            entry.nodes.push_back(std::move(node));
        }
        entry.measuredAt = lastMeasuredAt(measuredNodes);
        out.push_back(std::move(entry));
    }
    return out;
}

} // namespace tarvel
