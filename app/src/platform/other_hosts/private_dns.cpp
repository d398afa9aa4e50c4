#include "platform/other_hosts/private_dns.h"

#include <QVariantMap>

namespace tarvel {

PrivateDnsState parsePrivateDnsState(const std::optional<QString>&, const std::optional<QString>& mode) {
    const QString m = mode ? mode->trimmed().toLower() : QString();
    if (m == QLatin1String("off")) {
        return {PrivateDnsMode::off};
    }
    if (m == QLatin1String("opportunistic")) {
        return {PrivateDnsMode::opportunistic};
    }
    if (m == QLatin1String("hostname")) {
        return {PrivateDnsMode::strict};
    }
    return {PrivateDnsMode::unknown};
}

MethodChannelPrivateDns::MethodChannelPrivateDns(std::shared_ptr<MethodChannel> channel) : m_channel(std::move(channel)) {}

QCoro::Task<std::optional<PrivateDnsState>> MethodChannelPrivateDns::current() {
    try {
        auto asking = m_channel->invokeMethod(QStringLiteral("privateDnsState"));
        const QVariant answer = co_await asking;
        if (!answer.isValid() || answer.isNull()) {
            co_return std::nullopt;
        }
        const QVariantMap map = answer.toMap();
        const auto text = [&](const char* key) -> std::optional<QString> {
            const QVariant v = map.value(QLatin1String(key));
            if (v.typeId() != QMetaType::QString) {
                return std::nullopt;
            }
            return v.toString();
        };
        co_return parsePrivateDnsState(text("hostname"), text("mode"));
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace tarvel
