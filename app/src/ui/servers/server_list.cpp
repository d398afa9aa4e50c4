#include "ui/servers/server_list.h"

#include "color/color.h"
#include "connection/exit_members.h"
#include "i18n/app_localizations.h"
#include "ui/connection/server_labels.h"
#include "ui/connection/server_measurements.h"
#include "ui/servers/server_arrival.h"
#include "ui/servers/server_group_note.h"

#include <algorithm>

namespace tarvel {

namespace {

const QLatin1String kGlobal("GLOBAL");

std::optional<ProxyGroupKind> kindOfMember(const MemberKinds& kinds, const QString& member) {
    for (const auto& [name, kind] : kinds) {
        if (name == member) {
            return kind;
        }
    }
    return std::nullopt;
}

const ProxyNode* nodeOf(const ProxyTopology& topology, const QString& name) {
    const auto found = topology.nodes.find(name);
    return found == topology.nodes.end() ? nullptr : &found->second;
}

} // namespace

ServerCard serverCard(const AppLocalizations& catalogue, const ProxyTopology& topology, const ProxyGroup& group,
                      const std::optional<QString>& pinnedExit, bool opensOnArrival, bool engineAvailable,
                      const Clock& clock, bool withRows) {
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
    if (card.selector && pinnedExit && isRememberableExit(*pinnedExit) && group.all.contains(*pinnedExit)) {
        pinned = pinnedExit;
    }
    const bool pinNotLive = pinned && group.now != pinned;

    QList<ProxyNode> measured;
    for (const auto& member : group.all) {
        if (const ProxyNode* node = nodeOf(topology, member)) {
            measured.push_back(*node);
        }
    }
    card.lastMeasuredAt = lastMeasuredAt(measured);
    if (card.lastMeasuredAt) {
        card.measuredAgo = measuredAgoLabel(catalogue, *card.lastMeasuredAt, clock);
    }
    card.measureShown = card.selector && engineAvailable;
    card.kindNote = serverGroupNote(catalogue, group.kind).value_or(QString());
    if (card.selector && !pinNotLive) {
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

    if (!withRows) {
        return card;
    }
    const auto fastest = fastestMeasuredMember(group, topology.nodes);
    const MemberKinds memberKinds = groupMembersOf(topology, group);
    for (const auto& member : offeredServerMembers(group)) {
        ServerRow row;
        row.key = QStringLiteral("server-node-") + group.name + u'/' + member;
        row.name = member;
        row.label = serverRowLabel(catalogue, member);
        row.current = group.now == member;
        row.tappable = card.selector;
        const ProxyNode* node = nodeOf(topology, member);
        const auto memberKind = kindOfMember(memberKinds, member);
        const bool rememberable = isRememberableExit(member);
        row.latencyShown = rememberable;
        if (rememberable) {
            row.latency = node && node->lastDelay ? catalogue.serversLatency(*node->lastDelay)
                                                  : catalogue.serversLatencyUnknown();
        }
        const bool noAnswer = !memberKind && rememberable && node && node->lastDelayAt && !node->lastDelay;
        if (memberKind) {
            row.badges.push_back({isSelfMeasuringKind(*memberKind) ? catalogue.serversBadgeAuto()
                                                                   : catalogue.serversBadgeGroup(),
                                  QStringLiteral("muted")});
        }
        if (noAnswer) {
            row.badges.push_back({catalogue.serversBadgeNoAnswer(), QStringLiteral("warning")});
        }
        if (pinned == member) {
            row.badges.push_back({catalogue.serversBadgeYourPick(), QStringLiteral("muted")});
        }
        if (fastest == member) {
            row.badges.push_back({catalogue.serversBadgeFastest(), QStringLiteral("fastest")});
        }
        card.rows.push_back(std::move(row));
    }
    return card;
}

std::vector<ServerListEntry> serverListEntries(const AppLocalizations& catalogue, const ServerListInput& input,
                                               const Clock& clock) {
    std::vector<ServerListEntry> out;
    if (!input.topology) {
        return out;
    }
    const ProxyTopology& topology = *input.topology;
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
            const bool opens = arrival == group.name;
            bool open = true;
            if (input.expanded) {
                const auto known = input.expanded->find(QStringLiteral("server-group-") + group.name);
                open = known == input.expanded->end() ? opens : known->second;
            }
            entry.card = serverCard(catalogue, topology, group, pinOf(group), opens, input.engineAvailable, clock, open);
            entry.card->active = active;
            entry.card->indented = indented;
            entry.key = entry.card->key;
            out.push_back(std::move(entry));
        }
    };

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
        section.current = mode == RoutingMode::rule ? input.mode == RoutingMode::rule : input.mode != RoutingMode::rule;
        section.idle = input.routingIdle;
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
    const double l = Color::fromQColor(fill).relativeLuminance();
    return (l + 0.05) * (l + 0.05) > 0.15;
}

} // namespace tarvel
