#include "subscription/subscription_headers.h"

namespace tarvel {

std::optional<QString> SubscriptionHeaders::value(QLatin1StringView name) const {
    for (const auto& [key, value] : m_pairs) {
        if (QLatin1StringView(key).compare(name, Qt::CaseInsensitive) == 0) {
            return QString::fromUtf8(value);
        }
    }
    return std::nullopt;
}

} // namespace tarvel
