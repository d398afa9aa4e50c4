#include "platform/method_channel.h"

#include "platform/host_plugins.h"

namespace tarvel {

MissingPluginException::MissingPluginException(const QString& channel, const QString& method)
    : std::runtime_error(QStringLiteral("No implementation found for method %1 on channel %2")
                             .arg(method, channel)
                             .toStdString()) {}

PlatformChannelException::PlatformChannelException(QString code, const QString& message)
    : std::runtime_error(QStringLiteral("PlatformException(%1, %2)").arg(code, message).toStdString()),
      m_code(std::move(code)) {}

QCoro::Task<QVariant> DesktopMethodChannel::invokeMethod(QString method, QVariant) {
    throw MissingPluginException(m_name, method);
    co_return QVariant();
}

std::shared_ptr<MethodChannel> methodChannelFor(const QString& name) {
    if (auto hosted = hostPluginChannel(name)) {
        return hosted;
    }
    return std::make_shared<DesktopMethodChannel>(name);
}

} // namespace tarvel
