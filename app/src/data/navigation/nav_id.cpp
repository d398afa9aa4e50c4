/*
 * Converts destinations to names and back; parsing compares with the output of navIdName, so a
 * match is exact and case-sensitive.
 */
#include "data/navigation/nav_id.h"

namespace tarvel {

QString navIdName(NavId id) {
    switch (id) {
    case NavId::home:
        return QStringLiteral("home");
    case NavId::subscriptions:
        return QStringLiteral("subscriptions");
    case NavId::settings:
        return QStringLiteral("settings");
    }
    return {};
}

QString toString(NavId id) {
    return QStringLiteral("NavId.") + navIdName(id);
}

std::optional<NavId> navIdFromName(const QString& name) {
    // A new destination must be listed here too, or its name would not parse.
    for (auto id : {NavId::home, NavId::subscriptions, NavId::settings}) {
        if (navIdName(id) == name) {
            return id;
        }
    }
    return std::nullopt;
}

} // namespace tarvel
