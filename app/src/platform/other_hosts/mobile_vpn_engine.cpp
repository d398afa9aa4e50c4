#include "platform/other_hosts/mobile_vpn_engine.h"

#include "base/yaml_json.h"

#include <QVariantMap>

namespace tarvel {

MobileVpnEngine::MobileVpnEngine(std::shared_ptr<MethodChannel> channel) : m_channel(std::move(channel)) {}

QCoro::Task<void> MobileVpnEngine::updateSessionNotice(QString action, QString text) {
    if (status().state != EngineState::connected) {
        co_return;
    }
    Json notification = Json::object();
    notification["text"] = text.toStdString();
    notification["action"] = action.toStdString();
    const QVariantMap argument{
        {QStringLiteral("notification"), QString::fromStdString(toJsonText(notification))}};
    try {
        auto updating = m_channel->invokeMethod(QStringLiteral("updateNotification"), argument);
        co_await updating;
    } catch (...) {
        // The notice is cosmetic; a missing or failing native side changes nothing.
    }
}

} // namespace tarvel
