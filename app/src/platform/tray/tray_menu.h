#pragma once

#include "base/clock.h"
#include "base/timestamp.h"
#include "connection/session_failure.h"
#include "vpn_engine/engine_state.h"
#include "vpn_engine/routing_mode.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tarvel {

class AppLocalizations;
struct TrayMenuItem;

/// One server the tray offers in a group.
struct TrayServerNode {
    QString name;
    std::optional<std::int64_t> delayMs;
    /// Measured, and no delay came back.
    bool noAnswer = false;
    /// The group's fastest measured member.
    bool fastest = false;

    bool operator==(const TrayServerNode&) const = default;
};

/// A group whose server the user can switch from the tray, with its offered members in order.
struct TrayServerGroup {
    QString name;
    std::vector<TrayServerNode> nodes;
    /// The member the group uses now.
    std::optional<QString> current;
    /// The latest delay measurement among its nodes.
    std::optional<Timestamp> measuredAt;

    bool operator==(const TrayServerGroup&) const = default;
};

/// One entry of the tray menu. Neither key nor label makes a separator; children make a submenu;
/// a `checked` value makes a check item.
struct TrayMenuEntry {
    std::optional<QString> key;
    std::optional<QString> label;
    bool enabled = false;
    std::optional<bool> checked;
    std::vector<TrayMenuEntry> children;

    [[nodiscard]] bool isSeparator() const { return !key && !label; }
    bool operator==(const TrayMenuEntry&) const = default;
};

/// What the menu shows: the session as the connection summary has it, and what it offers.
struct TrayMenuInput {
    QString applicationName;
    bool vpnAvailable = false;
    std::optional<QString> errorCode;
    std::optional<std::int64_t> exitLatencyMs;
    std::optional<QString> exitNode;
    bool exitSilent = false;
    std::optional<QString> exitTarget;
    std::optional<SessionFailure> failure;
    /// None while the mode loads or after it failed: no routing submenu then.
    std::optional<RoutingMode> routingMode;
    std::vector<TrayServerGroup> serverGroups;
    EngineState engineState = EngineState::disconnected;
    std::optional<QString> subscriptionAlertLabel;
    bool trafficHeld = false;
};

/// The tray's menu for a state, in the catalogue's language; measurement ages against `clock`.
[[nodiscard]] std::vector<TrayMenuEntry> buildTrayMenu(const TrayMenuInput& input, const AppLocalizations& catalogue,
                                                       const Clock& clock = *Clock::system());

/// The key of a group's measurement-age row: "measured:" and the group index.
[[nodiscard]] QString trayMeasuredKey(int groupIndex);

/// The routing mode a "routing:<name>" key names (any of the three modes), else none.
[[nodiscard]] std::optional<RoutingMode> parseTrayRoutingKey(const QString& key);

/// The (group, node) indices of a "server:<group>:<node>" key. Only plain non-negative decimal
/// indices count: a sign, hex or spaces give none, so no key can name a server it was not built for.
[[nodiscard]] std::optional<std::pair<int, int>> parseTrayServerKey(const QString& key);

/// The tray service's menu for the entries.
[[nodiscard]] std::vector<TrayMenuItem> trayContextMenu(const std::vector<TrayMenuEntry>& entries);
[[nodiscard]] TrayMenuItem trayMenuItem(const TrayMenuEntry& entry);

} // namespace tarvel
