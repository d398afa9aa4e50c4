#pragma once

#include "base/clock.h"
#include "base/timestamp.h"
#include "vpn_engine/proxy_topology.h"
#include "vpn_engine/routing_mode.h"

#include <QColor>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace tarvel {

class AppLocalizations;

/// A pill after a member's name: "muted", "warning" or "fastest" by `style`.
struct ServerBadge {
    QString text;
    QString style;

    bool operator==(const ServerBadge&) const = default;
};

/// One member row of a group card.
struct ServerRow {
    /// The row's stable key: "server-node-" + group + "/" + member.
    QString key;
    QString name;
    /// The member as a row reads it ("Direct — no VPN" for DIRECT).
    QString label;
    /// The delay or "—"; only shown for a rememberable exit (pseudo-exits have an empty column).
    QString latency;
    bool latencyShown = false;
    bool current = false;
    /// A tap selects the member (selector groups only).
    bool tappable = false;
    std::vector<ServerBadge> badges;

    bool operator==(const ServerRow&) const = default;
};

/// What one member row is made from: its texts are made only when the row is shown.
struct ServerMember {
    QString name;
    bool current = false;
    /// The group's live pin.
    bool pinned = false;
    bool fastest = false;
    /// Whether the core knows the member as a node, with its last delay and when it was measured.
    bool known = false;
    std::optional<std::int64_t> lastDelay;
    std::optional<Timestamp> lastDelayAt;
    /// The member's kind when it is a group.
    std::optional<ProxyGroupKind> kind;

    bool operator==(const ServerMember&) const = default;
};

/// One group card as the servers screen shows it.
struct ServerCard {
    /// "server-group-" + name: the key the card's expanded state is remembered under.
    QString key;
    QString name;
    bool selector = false;
    /// "→ " and the current member's label; empty without a current member.
    QString subtitle;
    bool opensOnArrival = false;
    /// Inactive cards (a section whose mode is not in force) are drawn faint.
    bool active = true;
    bool indented = false;
    /// The measure control: a selector group while an engine is available.
    bool measureShown = false;
    std::optional<Timestamp> lastMeasuredAt;
    /// "Measured … ago" for the last measurement; empty without one.
    QString measuredAgo;
    /// How a view-only group chooses; empty for a selector.
    QString kindNote;
    /// The self-measuring member a selector stays on when left alone; empty when there is none or
    /// the pin is not live.
    QString selectorHint;
    /// Why traffic does not go through the pinned exit; empty while the pin is live or absent.
    QString pinNote;
    /// The members of an open card, in order, and their rows (none when the list makes them lazily).
    std::vector<ServerMember> members;
    std::vector<ServerRow> rows;

    bool operator==(const ServerCard&) const = default;
};

/// The title line of a section (only when the topology has both kinds of group).
struct ServerSection {
    RoutingMode mode = RoutingMode::rule;
    /// Upper-cased.
    QString title;
    /// The section whose mode is in force ("All traffic" for every mode but rule).
    bool current = false;
    /// Whether the routing status is idle.
    bool idle = true;

    bool operator==(const ServerSection&) const = default;
};

/// One entry of the servers list, in order: a section header, the routing feedback line (an
/// unsectioned list while a change is not idle) or a card.
struct ServerListEntry {
    enum class Kind { section, feedback, card };
    Kind kind = Kind::card;
    QString key;
    std::optional<ServerSection> section;
    std::optional<ServerCard> card;

    bool operator==(const ServerListEntry&) const = default;
};

/// What the list is built from.
struct ServerListInput {
    const ProxyTopology* topology = nullptr;
    RoutingMode mode = RoutingMode::rule;
    bool routingIdle = true;
    /// The session's exit node (picks the arrival cards).
    std::optional<QString> exitNode;
    /// The pinned exit read for each selector group (missing: not read yet).
    std::map<QString, std::optional<QString>> pinnedExits;
    bool engineAvailable = false;
    /// Each card's open state by key, where known; a card not in it is open when it opens on
    /// arrival. When given, only open cards get their member rows (a large subscription's folded
    /// groups hold thousands); without it every card gets them.
    const std::map<QString, bool>* expanded = nullptr;
    /// The open cards get their members only; a list shows each row with serverRow as it comes
    /// into view.
    bool lazyRows = false;
};

/// The servers list: the groups split into "Smart" (every group but GLOBAL) and "All traffic"
/// (GLOBAL) sections when both exist, each card with its arrival flag, notes, pin and rows.
[[nodiscard]] std::vector<ServerListEntry> serverListEntries(const AppLocalizations& catalogue,
                                                             const ServerListInput& input,
                                                             const Clock& clock = *Clock::system());

/// One card of `group` (see serverListEntries).
[[nodiscard]] ServerCard serverCard(const AppLocalizations& catalogue, const ProxyTopology& topology,
                                    const ProxyGroup& group, const std::optional<QString>& pinnedExit,
                                    bool opensOnArrival, bool engineAvailable, const Clock& clock,
                                    bool withRows = true);

/// The row of `member` in `card`.
[[nodiscard]] ServerRow serverRow(const AppLocalizations& catalogue, const ServerCard& card, const ServerMember& member);

/// Whether the "active" badge writes in black on `fill` (else white): (L + 0.05)² > 0.15, L the
/// fill's WCAG luminance.
[[nodiscard]] bool activeBadgeInkIsBlack(const QColor& fill);

} // namespace tarvel
