#include "subscription/subscription_exception.h"

namespace tarvel {

SubscriptionException::SubscriptionException(QString code, std::optional<Detail> detail,
                                             std::optional<QString> providerPageUrl,
                                             std::optional<QString> boundDevice,
                                             std::optional<SubscriptionDevices> devices,
                                             std::optional<std::int64_t> deviceNo)
    : m_code(std::move(code)), m_detail(std::move(detail)), m_providerPageUrl(std::move(providerPageUrl)),
      m_boundDevice(std::move(boundDevice)), m_devices(devices), m_deviceNo(deviceNo) {
    m_what = toString().toStdString();
}

std::optional<int> SubscriptionException::httpStatus() const {
    if (m_detail && std::holds_alternative<int>(*m_detail)) {
        return std::get<int>(*m_detail);
    }
    return std::nullopt;
}

QString SubscriptionException::toString() const {
    QString text = QStringLiteral("SubscriptionException(") + m_code;
    if (m_detail) {
        text += QStringLiteral(": ");
        text += std::holds_alternative<int>(*m_detail) ? QString::number(std::get<int>(*m_detail))
                                                       : std::get<QString>(*m_detail);
    }
    return text + QLatin1Char(')');
}

} // namespace tarvel
