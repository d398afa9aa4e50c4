#include "connection/exit_members.h"

#include <algorithm>

namespace tarvel {

bool isPseudoExit(const QString& name) {
    return std::any_of(pseudoExits.begin(), pseudoExits.end(), [&](QLatin1StringView exit) { return name == exit; });
}

bool isRememberableExit(const QString& name) {
    return !isPseudoExit(name);
}

QStringList carryingMembers(const ProxyGroup& group) {
    QStringList members;
    for (const QString& member : group.all) {
        if (!isPseudoExit(member)) {
            members.append(member);
        }
    }
    return members;
}

QStringList offeredServerMembers(const ProxyGroup& group) {
    QStringList members;
    for (const QString& member : group.all) {
        if (!isPseudoExit(member) || member == group.now) {
            members.append(member);
        }
    }
    return members;
}

bool isSelfMeasuringKind(ProxyGroupKind kind) {
    return kind == ProxyGroupKind::urlTest || kind == ProxyGroupKind::fallback || kind == ProxyGroupKind::loadBalance;
}

QStringList selfMeasuringMembers(const ProxyTopology& topology, const ProxyGroup& group) {
    QStringList names;
    for (const ProxyGroup& candidate : topology.groups) {
        if (isSelfMeasuringKind(candidate.kind) && group.all.contains(candidate.name) &&
            !names.contains(candidate.name)) {
            names.append(candidate.name);
        }
    }
    return names;
}

MemberKinds groupMembersOf(const ProxyTopology& topology, const ProxyGroup& group) {
    MemberKinds kinds;
    for (const ProxyGroup& candidate : topology.groups) {
        if (!group.all.contains(candidate.name)) {
            continue;
        }
        auto existing =
            std::find_if(kinds.begin(), kinds.end(), [&](const auto& entry) { return entry.first == candidate.name; });
        if (existing != kinds.end()) {
            existing->second = candidate.kind;
        } else {
            kinds.emplace_back(candidate.name, candidate.kind);
        }
    }
    return kinds;
}

std::optional<Timestamp> lastMeasuredAt(const QList<ProxyNode>& nodes) {
    std::optional<Timestamp> latest;
    for (const ProxyNode& node : nodes) {
        if (node.lastDelayAt && (!latest || *node.lastDelayAt > *latest)) {
            latest = node.lastDelayAt;
        }
    }
    return latest;
}

} // namespace tarvel
