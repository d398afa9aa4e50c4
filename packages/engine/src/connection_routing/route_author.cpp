#include "connection_routing/route_author.h"

namespace tarvel {

QSet<QString> rulePayloadsOf(const QStringList& ruleLines) {
    QSet<QString> payloads;
    for (const QString& line : ruleLines) {
        const QStringList parts = line.split(QLatin1Char(','));
        if (parts.size() < 3) {
            continue;
        }
        const QString payload = parts.at(1).trimmed();
        if (!payload.isEmpty()) {
            payloads.insert(payload.toLower());
        }
    }
    return payloads;
}

std::optional<RouteAuthor> routeAuthor(const QString& rulePayload, const QSet<QString>& userPayloads) {
    const QString payload = rulePayload.trimmed();
    if (payload.isEmpty()) {
        return std::nullopt;
    }
    return userPayloads.contains(payload.toLower()) ? RouteAuthor::user : RouteAuthor::subscription;
}

} // namespace tarvel
