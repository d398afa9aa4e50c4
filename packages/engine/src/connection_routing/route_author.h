#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace tarvel {

/// Who wrote the rule that routed a connection.
enum class RouteAuthor { user, subscription };

/// The payloads (second parts) of core rule lines, trimmed and in lower case; lines with fewer
/// than three parts and empty payloads give nothing.
[[nodiscard]] QSet<QString> rulePayloadsOf(const QStringList& ruleLines);

/// `user` when the payload (trimmed, in lower case) is one of the user's payloads, `subscription`
/// otherwise; none for an empty payload.
[[nodiscard]] std::optional<RouteAuthor> routeAuthor(const QString& rulePayload, const QSet<QString>& userPayloads);

} // namespace tarvel
