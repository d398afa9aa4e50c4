#include "platform/host_notification_service.h"

namespace tarvel {

class HostNotificationService::Notification final : public DesktopNotification {
public:
    Notification(std::shared_ptr<HostPluginChannel> channel, int key) : m_channel(std::move(channel)), m_key(key) {}

    QCoro::Task<void> show() override {
        auto channel = m_channel;
        const QVariantMap argument{{QStringLiteral("key"), m_key}, {QStringLiteral("title"), title}, {QStringLiteral("body"), body}};
        auto shown = channel->invokeMethod(QStringLiteral("show"), argument);
        co_await shown;
        if (onShown) {
            onShown();
        }
    }

    [[nodiscard]] int key() const { return m_key; }

private:
    std::shared_ptr<HostPluginChannel> m_channel;
    int m_key;
};

HostNotificationService::HostNotificationService(std::shared_ptr<HostPluginChannel> channel)
    : m_channel(std::move(channel)) {}

QCoro::Task<void> HostNotificationService::setup(const QString& applicationName) {
    if (!m_clicks.active()) {
        std::weak_ptr<HostNotificationService> weak = weak_from_this();
        m_clicks = m_channel->listen([weak](const HostEvent& event) {
            if (auto self = weak.lock(); self && event.name == QLatin1String("click")) {
                self->clicked(event.argument.toMap().value(QStringLiteral("key")).toInt());
            }
        });
    }
    auto channel = m_channel;
    auto call = channel->invokeMethod(QStringLiteral("setup"), QVariantMap{{QStringLiteral("appName"), applicationName}});
    co_await call;
}

std::shared_ptr<DesktopNotification> HostNotificationService::create(const QString& title, const QString& body) {
    auto notification = std::make_shared<Notification>(m_channel, m_nextKey++);
    notification->title = title;
    notification->body = body;
    std::erase_if(m_notifications, [](const auto& n) { return n.expired(); });
    m_notifications.push_back(notification);
    return notification;
}

void HostNotificationService::clicked(int key) {
    for (const auto& weak : m_notifications) {
        if (auto n = weak.lock(); n && n->key() == key && n->onClicked) {
            n->onClicked();
            return;
        }
    }
}

} // namespace tarvel
