/*
 * Turns one destination's traffic into the texts, key and role name its row shows, and picks the
 * advice for an empty page. The functions keep no state. userPayloadsOf() is meant to run first,
 * as its set lets connectionRowAuthor() name who wrote a direct rule, and that author then goes
 * into connectionRowSubtitle().
 */
#include "ui/routes/connections/connection_rows.h"

#include "data/exclusions/user_direct_rules.h"
#include "i18n/app_localizations.h"

namespace tarvel {

ConnectionsEmptyRemedy connectionsEmptyRemedy(bool connected, bool stopsTraffic, bool hasProviderPage) {
    if (connected) {
        return ConnectionsEmptyRemedy::none;
    }
    if (!stopsTraffic) {
        return ConnectionsEmptyRemedy::connect;
    }
    return hasProviderPage ? ConnectionsEmptyRemedy::providerPage : ConnectionsEmptyRemedy::explainOnly;
}

std::optional<QSet<QString>> userPayloadsOf(const std::optional<QList<BypassRule>>& rules,
                                            const std::optional<QStringList>& excludedApps,
                                            PerAppExclusion exclusion) {
    // Both lists must be known. The missing result means "not known", unlike an empty set, and
    // makes connectionRowAuthor() name nobody.
    if (!rules || !excludedApps) {
        return std::nullopt;
    }
    return rulePayloadsOf(userDirectRules(*rules, *excludedApps, exclusion));
}

std::optional<RouteAuthor> connectionRowAuthor(const DestinationTraffic& row,
                                               const std::optional<QSet<QString>>& userPayloads) {
    // Only direct rows carry an author; tunnelled, blocked and undecided ones get none.
    if (row.routing != ConnectionRouting::direct || !userPayloads) {
        return std::nullopt;
    }
    return routeAuthor(row.rulePayload, *userPayloads);
}

QString connectionRouteWord(const AppLocalizations& catalogue, const DestinationTraffic& row) {
    if (!row.routing) {
        return {};
    }
    switch (*row.routing) {
    case ConnectionRouting::tunnelled:
        // The node's own name is the word here; if it is empty, the subtitle leaves this part out.
        return row.node;
    case ConnectionRouting::direct:
        return catalogue.connectionsRouteDirect();
    case ConnectionRouting::blocked:
        break;
    }
    return catalogue.connectionsRouteBlocked();
}

QString connectionRowSubtitle(const AppLocalizations& catalogue, const DestinationTraffic& row,
                              std::optional<RouteAuthor> author) {
    // Only the parts that apply are joined, so no stray separators appear. A direct row by a user
    // rule with 3 connections gives three parts; a blocked row with 1 connection gives just the
    // route word.
    QStringList parts;
    if (QString word = connectionRouteWord(catalogue, row); !word.isEmpty()) {
        parts << word;
    }
    if (author) {
        parts << (*author == RouteAuthor::user ? catalogue.connectionsAuthorUser()
                                               : catalogue.connectionsAuthorSubscription());
    }
    if (row.connections > 1) {
        parts << catalogue.connectionsCount(row.connections);
    }
    return parts.join(catalogue.connectionsSeparator());
}

QString connectionRowKey(const DestinationTraffic& row) {
    // The node is part of the key, so one destination reached through two nodes makes two rows.
    return QStringLiteral("connection-") + row.destination + QLatin1Char('-') + row.node;
}

QString connectionRouteRole(const DestinationTraffic& row) {
    // No routing known yet: a neutral role, matching the empty word from connectionRouteWord().
    if (!row.routing) {
        return QStringLiteral("divider");
    }
    switch (*row.routing) {
    case ConnectionRouting::tunnelled:
        return QStringLiteral("connected");
    case ConnectionRouting::direct:
        return QStringLiteral("idle");
    case ConnectionRouting::blocked:
        break;
    }
    return QStringLiteral("error");
}

} // namespace tarvel
