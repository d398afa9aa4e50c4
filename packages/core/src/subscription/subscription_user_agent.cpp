#include "subscription/subscription_user_agent.h"

namespace tarvel {

QString subscriptionUserAgent(const std::optional<QString>& appVersion, const QString& brandName,
                              const QString& coreVersion) {
    QString brand;
    for (QChar c : brandName) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.' ||
            u == u'_' || u == u'-') {
            brand += c;
        }
    }
    const QString core = coreVersion.startsWith(QLatin1Char('v')) ? coreVersion.mid(1) : coreVersion;
    if (brand.isEmpty()) {
        return QStringLiteral("mihomo/") + core;
    }
    QString agent = brand;
    if (appVersion && !appVersion->isEmpty()) {
        agent += QLatin1Char('/') + *appVersion;
    }
    return agent + QStringLiteral(" mihomo/") + core;
}

} // namespace tarvel
