#pragma once

#include "base/timestamp.h"
#include "vpn_engine/proxy_group.h"
#include "vpn_engine/proxy_group_kind.h"
#include "vpn_engine/proxy_node.h"
#include "vpn_engine/proxy_topology.h"

#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace tarvel {

/// The core's built-in exits, never servers: "DIRECT", "REJECT", "REJECT-DROP", "PASS".
inline constexpr std::array<QLatin1StringView, 4> pseudoExits{QLatin1StringView("DIRECT"), QLatin1StringView("REJECT"),
                                                              QLatin1StringView("REJECT-DROP"),
                                                              QLatin1StringView("PASS")};

/// True for one of the four pseudo-exits (exact comparison).
[[nodiscard]] bool isPseudoExit(const QString& name);

/// Whether a picked server may be remembered as a group's pinned exit: anything but a pseudo-exit.
[[nodiscard]] bool isRememberableExit(const QString& name);

/// The group's members that are not pseudo-exits, in member order.
[[nodiscard]] QStringList carryingMembers(const ProxyGroup& group);

/// The members to offer as servers: every member that is not a pseudo-exit, plus a pseudo-exit
/// that the group currently uses; member order kept.
[[nodiscard]] QStringList offeredServerMembers(const ProxyGroup& group);

/// True for the kinds that pick their own member by delay tests (urlTest, fallback, loadBalance).
[[nodiscard]] bool isSelfMeasuringKind(ProxyGroupKind kind);

/// The topology's self-measuring groups that are members of `group`, in the topology's group
/// order, each name once.
[[nodiscard]] QStringList selfMeasuringMembers(const ProxyTopology& topology, const ProxyGroup& group);

/// Member name to kind, in the topology's group order, for the topology's groups that are
/// members of `group` (a name shared by several groups keeps its first place and the last kind).
using MemberKinds = std::vector<std::pair<QString, ProxyGroupKind>>;
[[nodiscard]] MemberKinds groupMembersOf(const ProxyTopology& topology, const ProxyGroup& group);

/// The latest `lastDelayAt` among the nodes; none when no node has one.
[[nodiscard]] std::optional<Timestamp> lastMeasuredAt(const QList<ProxyNode>& nodes);

} // namespace tarvel
