#pragma once

#include "bypass/bypass_rule.h"
#include "connection_routing/destination_traffic.h"
#include "connection_routing/route_author.h"
#include "mode/per_app_exclusion.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarvel {

class AppLocalizations;

/// What the empty connections page offers.
enum class ConnectionsEmptyRemedy { none, connect, explainOnly, providerPage };

/// Connected: nothing to offer; else "Connect" unless the subscription stops traffic; then the
/// provider's page when it has one, else only the explanation.
[[nodiscard]] ConnectionsEmptyRemedy connectionsEmptyRemedy(bool connected, bool stopsTraffic, bool hasProviderPage);

/// The payloads of the user's own direct rules; unknown (none) while either list is loading.
[[nodiscard]] std::optional<QSet<QString>> userPayloadsOf(const std::optional<QList<BypassRule>>& rules,
                                                          const std::optional<QStringList>& excludedApps,
                                                          PerAppExclusion exclusion);

/// Who routed a row: only direct rows, and only once the user's payloads are known.
[[nodiscard]] std::optional<RouteAuthor> connectionRowAuthor(const DestinationTraffic& row,
                                                             const std::optional<QSet<QString>>& userPayloads);

/// The row's route word: the node of a tunnelled row, "Direct", "Blocked", or empty.
[[nodiscard]] QString connectionRouteWord(const AppLocalizations& catalogue, const DestinationTraffic& row);

/// The route word, the author word and "×" + count above 1, joined by " · "; empty when none.
[[nodiscard]] QString connectionRowSubtitle(const AppLocalizations& catalogue, const DestinationTraffic& row,
                                            std::optional<RouteAuthor> author);

/// The row's stable key: "connection-" + destination + "-" + node.
[[nodiscard]] QString connectionRowKey(const DestinationTraffic& row);

/// The colour role of the row's dot: "connected", "idle", "error" or "divider".
[[nodiscard]] QString connectionRouteRole(const DestinationTraffic& row);

} // namespace tarvel
