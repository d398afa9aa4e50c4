/*
 * Builds the servers screen as one flat list from a topology snapshot: section headings or a
 * feedback entry, and a card for each group. serverListEntries splits the groups by name, picks
 * the card that opens by itself and calls cardOf with one shared node index. cardOf fills the
 * card's heading in any case, but its members and rows only on request. serverRow words one member
 * and needs the card's name and selector flag, and the member's marks, to be set already.
 */
#include "ui/servers/server_list.h"

#include "color/color.h"
#include "connection/exit_members.h"
#include "i18n/app_localizations.h"
#include "ui/connection/server_labels.h"
#include "ui/connection/server_measurements.h"
#include "ui/servers/server_arrival.h"
#include "ui/servers/server_group_note.h"

#include <QHash>

#include <algorithm>

namespace tarvel {

namespace {

// The group of exactly this name forms the global side of the list; the others form the rule side.
const QLatin1String kGlobal("GLOBAL");

// The nodes by name, made once per list: a large subscription's groups hold thousands of
// members, and the topology's node map is slow to search that often.
struct TopologyIndex {
    explicit TopologyIndex(const ProxyTopology& topology) {
        nodes.reserve(static_cast<qsizetype>(topology.nodes.size()));
        for (const auto& [name, node] : topology.nodes) {
            // Keeps the address of the map's own node, so the topology must outlive the index and
            // stay unchanged meanwhile.
            nodes.insert(name, &node);
        }
    }

    [[nodiscard]] const ProxyNode* node(const QString& name) const { return nodes.value(name, nullptr); }

    QHash<QString, const ProxyNode*> nodes;
};

ServerCard cardOf(const AppLocalizations& catalogue, const ProxyTopology& topology, const TopologyIndex& index,
                  const ProxyGroup& group, const std::optional<QString>& pinnedExit, bool opensOnArrival,
                  bool engineAvailable, const Clock& clock, bool withRows, bool lazyRows = false);

} // namespace

ServerCard serverCard(const AppLocalizations& catalogue, const ProxyTopology& topology, const ProxyGroup& group,
                      const std::optional<QString>& pinnedExit, bool opensOnArrival, bool engineAvailable,
                      const Clock& clock, bool withRows) {
    // The index is built for this one call and lives until cardOf returns. lazyRows keeps its
    // default of false, so withRows fills the rows as well as the members.
    return cardOf(catalogue, topology, TopologyIndex(topology), group, pinnedExit, opensOnArrival, engineAvailable,
                  clock, withRows);
}

ServerRow serverRow(const AppLocalizations& catalogue, const ServerCard& card, const ServerMember& member) {
    ServerRow row;
    // The group's name is part of the key because one server can sit in several groups: member B
    // of group A gets "server-node-A/B".
    row.key = QStringLiteral("server-node-") + card.name + u'/' + member.name;
    row.name = member.name;
    row.label = serverRowLabel(catalogue, member.name);
    row.current = member.current;
    row.tappable = card.selector;
    const bool rememberable = isRememberableExit(member.name);
    row.latencyShown = rememberable;
    if (rememberable) {
        row.latency = member.lastDelay ? catalogue.serversLatency(*member.lastDelay) : catalogue.serversLatencyUnknown();
    }
    // A time without a delay means a measurement that got no answer. Without a time the server was
    // not measured, and it gets the unknown latency text but no warning.
    const bool noAnswer = !member.kind && rememberable && member.known && member.lastDelayAt && !member.lastDelay;
    if (member.kind) {
        row.badges.push_back({isSelfMeasuringKind(*member.kind) ? catalogue.serversBadgeAuto()
                                                                : catalogue.serversBadgeGroup(),
                              QStringLiteral("muted")});
    }
    if (noAnswer) {
        row.badges.push_back({catalogue.serversBadgeNoAnswer(), QStringLiteral("warning")});
    }
    if (member.pinned) {
        row.badges.push_back({catalogue.serversBadgeYourPick(), QStringLiteral("muted")});
    }
    if (member.fastest) {
        row.badges.push_back({catalogue.serversBadgeFastest(), QStringLiteral("fastest")});
    }
    return row;
}

namespace {

ServerCard cardOf(const AppLocalizations& catalogue, const ProxyTopology& topology, const TopologyIndex& index,
                  const ProxyGroup& group, const std::optional<QString>& pinnedExit, bool opensOnArrival,
                  bool engineAvailable, const Clock& clock, bool withRows, bool lazyRows) {
    ServerCard card;
    card.key = QStringLiteral("server-group-") + group.name;
    card.name = group.name;
    card.selector = group.kind == ProxyGroupKind::selector;
    card.opensOnArrival = opensOnArrival;
    if (group.now) {
        card.subtitle = catalogue.serversCurrentMember(serverRowLabel(catalogue, *group.now));
    }

    // A pin counts only for a selector, only when it names a real server the group still has.
    std::optional<QString> pinned;
    // group.all is the full member list, so a pin to a server that has left the group is dropped
    // here.
    if (card.selector && pinnedExit && isRememberableExit(*pinnedExit) && group.all.contains(*pinnedExit)) {
        pinned = pinnedExit;
    }
    // True when the pin is A and the group is on B, and also when the group has no current member;
    // false without a pin.
    const bool pinNotLive = pinned && group.now != pinned;

    // The latest measurement of any member.
    for (const auto& member : group.all) {
        const ProxyNode* node = index.node(member);
        // Runs before the withRows exit and over group.all, so a closed card shows its age too.
        // Members without a node or a time are skipped; if that is all of them, measuredAgo is not
        // set.
        if (node && node->lastDelayAt && (!card.lastMeasuredAt || *node->lastDelayAt > *card.lastMeasuredAt)) {
            card.lastMeasuredAt = node->lastDelayAt;
        }
    }
    if (card.lastMeasuredAt) {
        card.measuredAgo = measuredAgoLabel(catalogue, *card.lastMeasuredAt, clock);
    }
    card.measureShown = card.selector && engineAvailable;
    card.kindNote = serverGroupNote(catalogue, group.kind).value_or(QString());
    // The hint gives way to the pin note: while a pin is not live, only the note below is set.
    if (card.selector && !pinNotLive) {
        // The first member, in member order, that is a self-measuring group.
        const QStringList selfMeasuring = selfMeasuringMembers(topology, group);
        for (const auto& member : group.all) {
            if (selfMeasuring.contains(member)) {
                card.selectorHint = catalogue.serversSelectorHint(member);
                break;
            }
        }
    }
    if (pinNotLive) {
        card.pinNote = catalogue.serversPinNotLive(group.now.value_or(QStringLiteral("—")), *pinned);
    }

    // A closed card ends here with its heading complete and no members, which spares the work on
    // long groups.
    if (!withRows) {
        return card;
    }
    // The fastest measured server among the members that carry traffic (when two or more are
    // measured), found in the same pass as the members' nodes.
    std::optional<std::size_t> fastest;
    int measured = 0;
    const QStringList offered = offeredServerMembers(group);
    // The kind of each member that is itself a group.
    QHash<QString, ProxyGroupKind> memberKinds;
    for (const auto& [name, kind] : groupMembersOf(topology, group)) {
        memberKinds.insert(name, kind);
    }
    card.members.reserve(static_cast<std::size_t>(offered.size()));
    for (const auto& name : offered) {
        ServerMember member;
        member.name = name;
        member.current = group.now == name;
        member.pinned = pinned == name;
        if (const ProxyNode* node = index.node(name)) {
            member.known = true;
            member.lastDelay = node->lastDelay;
            member.lastDelayAt = node->lastDelayAt;
        }
        if (const auto kind = memberKinds.constFind(name); kind != memberKinds.constEnd()) {
            member.kind = *kind;
        }
        if (member.lastDelay && !isPseudoExit(name)) {
            ++measured;
            // The member is pushed below, so members.size() is the index it will get. The strict
            // comparison keeps the first of equal delays: with 80, none, 50, 50 the index goes
            // from 0 to 2 and stays there, and measured ends at 3.
            if (!fastest || *member.lastDelay < *card.members[*fastest].lastDelay) {
                fastest = card.members.size();
            }
        }
        card.members.push_back(std::move(member));
    }
    if (fastest && measured >= 2) {
        // Every member of that name, as a name is what the badge goes by.
        const QString name = card.members[*fastest].name;
        for (auto& member : card.members) {
            member.fastest = member.name == name;
        }
    }
    // Rows come after the pass that marks the fastest, as serverRow turns that mark into a badge.
    // With lazyRows the card keeps its members, from which serverRow can word a row later.
    if (!lazyRows) {
        for (const auto& member : card.members) {
            card.rows.push_back(serverRow(catalogue, card, member));
        }
    }
    return card;
}

} // namespace

std::vector<ServerListEntry> serverListEntries(const AppLocalizations& catalogue, const ServerListInput& input,
                                               const Clock& clock) {
    std::vector<ServerListEntry> out;
    // Without a topology the list is empty, with no feedback entry even while routing is not idle.
    if (!input.topology) {
        return out;
    }
    const ProxyTopology& topology = *input.topology;
    const TopologyIndex index(topology);
    QList<ProxyGroup> others;
    QList<ProxyGroup> global;
    for (const auto& group : topology.groups) {
        (group.name == kGlobal ? global : others).push_back(group);
    }

    auto pinOf = [&](const ProxyGroup& group) {
        const auto found = input.pinnedExits.find(group.name);
        return found == input.pinnedExits.end() ? std::nullopt : found->second;
    };
    auto addCards = [&](const QList<ProxyGroup>& groups, bool active, bool indented) {
        // Only a section that counts opens a card on arrival.
        const auto arrival = active ? groupToOpenOnArrival(groups, input.exitNode) : std::nullopt;
        for (const auto& group : groups) {
            ServerListEntry entry;
            entry.kind = ServerListEntry::Kind::card;
            // An empty arrival equals no name, so no card opens by itself then.
            const bool opens = arrival == group.name;
            bool open = true;
            // Without an expanded map each card is built open. With one, its entry wins, so false
            // keeps even the arrival card closed; a card it lacks follows `opens`.
            if (input.expanded) {
                const auto known = input.expanded->find(QStringLiteral("server-group-") + group.name);
                open = known == input.expanded->end() ? opens : known->second;
            }
            entry.card = cardOf(catalogue, topology, index, group, pinOf(group), opens, input.engineAvailable, clock, open,
                                input.lazyRows);
            entry.card->active = active;
            entry.card->indented = indented;
            entry.key = entry.card->key;
            out.push_back(std::move(entry));
        }
    };

    // With one side missing there is nothing to divide: the cards stand unindented and active,
    // without headings. The feedback entry belongs to this layout; in the divided one each section
    // carries the idle flag.
    if (others.isEmpty() || global.isEmpty()) {
        if (!input.routingIdle) {
            out.push_back({ServerListEntry::Kind::feedback, QStringLiteral("servers-feedback"), std::nullopt,
                           std::nullopt});
        }
        addCards(others.isEmpty() ? global : others, true, false);
        return out;
    }

    auto addSection = [&](RoutingMode mode, const QList<ProxyGroup>& groups) {
        ServerSection section;
        section.mode = mode;
        section.title = (mode == RoutingMode::rule ? catalogue.serversSectionRule() : catalogue.serversSectionGlobal())
                            .toUpper();
        // Any mode other than rule makes the global section current, direct included.
        section.current = mode == RoutingMode::rule ? input.mode == RoutingMode::rule : input.mode != RoutingMode::rule;
        section.idle = input.routingIdle;
        // While routing is not idle both sections count as active, so each may open an arrival
        // card; once idle, just the current one may.
        const bool active = !input.routingIdle || section.current;
        out.push_back({ServerListEntry::Kind::section, QStringLiteral("servers-section-") + routingModeName(mode),
                       section, std::nullopt});
        addCards(groups, active, true);
    };
    addSection(RoutingMode::rule, others);
    addSection(RoutingMode::global, global);
    return out;
}

bool activeBadgeInkIsBlack(const QColor& fill) {
    // Squaring spares a square root: the result turns true above a luminance of about 0.337. A
    // fill at 0.3 gives 0.1225, so false; one at 0.4 gives 0.2025, so true.
    const double l = Color::fromQColor(fill).relativeLuminance();
    return (l + 0.05) * (l + 0.05) > 0.15;
}

} // namespace tarvel
