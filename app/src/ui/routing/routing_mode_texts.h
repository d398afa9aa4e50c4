#pragma once

#include "connection/routing_mode_apply_status.h"
#include "vpn_engine/routing_mode.h"

#include <QString>

namespace tarvel {

class AppLocalizations;

/// "Smart", "All traffic" or "Direct".
[[nodiscard]] QString routingModeLabel(const AppLocalizations& catalogue, RoutingMode mode);

/// The summary under the bypass and excluded-app rows: "Unconfirmed" while a routing change is
/// not settled, the rule-mode-only hint in `global` mode, else the row's own `text`.
[[nodiscard]] QString ruleBypassSummary(const AppLocalizations& catalogue, RoutingMode mode,
                                        RoutingModeApplyStatus status, const QString& text);

} // namespace tarvel
