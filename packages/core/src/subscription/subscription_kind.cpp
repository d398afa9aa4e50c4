#include "subscription/subscription_kind.h"

namespace tarvel {

QString subscriptionKindName(SubscriptionKind kind) {
    switch (kind) {
    case SubscriptionKind::managed:
        return QStringLiteral("managed");
    case SubscriptionKind::generic:
        return QStringLiteral("generic");
    }
    return QStringLiteral("generic");
}

std::optional<SubscriptionKind> subscriptionKindFromName(const QString& name) {
    if (name == QLatin1String("managed")) {
        return SubscriptionKind::managed;
    }
    if (name == QLatin1String("generic")) {
        return SubscriptionKind::generic;
    }
    return std::nullopt;
}

} // namespace tarvel
