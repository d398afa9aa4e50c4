#pragma once

#include "base/yaml_json.h"
#include "vpn_engine/proxy_topology.h"
#include "vpn_engine/routing_mode.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace tarvel {

/// The targets of the configuration's MATCH rules, in rule order; empty when the text does not
/// parse, is not a mapping or has no list of rules.
[[nodiscard]] QStringList sessionExitTargets(const QString& configuration);
/// The same for a configuration already parsed.
[[nodiscard]] QStringList sessionExitTargets(const Json& configuration);

/// The first MATCH target that is not "PASS" and, with a topology, whose selections do not end in
/// a pass-through; none when every target is skipped.
[[nodiscard]] std::optional<QString> sessionDispatchTarget(const QStringList& targets,
                                                           const std::optional<ProxyTopology>& topology = std::nullopt);

/// The name to probe for the exit: "GLOBAL" in global mode, none in direct mode, the dispatch
/// target in rule mode unless it is a pseudo-exit.
[[nodiscard]] std::optional<QString> dispatchExitName(const std::optional<QString>& dispatchTarget, RoutingMode mode);

/// The final node that a group or node name resolves to by following the groups' selections;
/// none for unknown names, missing selections and cycles.
[[nodiscard]] std::optional<QString> resolveExitNode(const std::optional<ProxyTopology>& topology, const QString& name);

/// The member to select in "GLOBAL" so that global-mode traffic leaves through the session's
/// dispatch target rather than a pseudo-exit; none when nothing needs steering.
[[nodiscard]] std::optional<QString> globalSteerTarget(const std::optional<QString>& dispatchTarget,
                                                       const std::optional<ProxyTopology>& topology);

} // namespace tarvel
