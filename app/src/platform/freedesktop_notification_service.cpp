#include "platform/freedesktop_notification_service.h"

#ifdef TARVEL_HAVE_DBUS

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QVariantMap>
#include <qcoro/qcorodbus.h>

#include <stdexcept>

namespace tarvel {

const QString FreedesktopNotificationService::kService = QStringLiteral("org.freedesktop.Notifications");
const QString FreedesktopNotificationService::kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString FreedesktopNotificationService::kInterface = QStringLiteral("org.freedesktop.Notifications");

class FreedesktopNotificationService::Notification final : public DesktopNotification {
public:
    explicit Notification(std::weak_ptr<FreedesktopNotificationService> service) : m_service(std::move(service)) {}

    QCoro::Task<void> show() override {
        auto service = m_service.lock();
        if (!service) {
            throw std::runtime_error("the notification service is gone");
        }
        auto message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
        // Arguments: app name, id to replace (0: none), icon, summary, body, actions, hints, time-out.
        message << service->m_applicationName << m_id << QString() << title << body
                << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << QVariantMap() << -1;
        QDBusPendingReply<uint> reply = service->m_bus.asyncCall(message, 10000);
        co_await reply;
        if (reply.isError()) {
            throw std::runtime_error("desktop notification refused: " + reply.error().message().toStdString());
        }
        m_id = reply.value();
        if (onShown) {
            onShown();
        }
    }

    [[nodiscard]] uint id() const { return m_id; }

private:
    std::weak_ptr<FreedesktopNotificationService> m_service;
    uint m_id = 0;
};

FreedesktopNotificationService::FreedesktopNotificationService(QDBusConnection bus) : m_bus(std::move(bus)) {}

QCoro::Task<void> FreedesktopNotificationService::setup(const QString& applicationName) {
    m_applicationName = applicationName;
    if (!m_bus.isConnected()) {
        throw std::runtime_error("no D-Bus session bus for desktop notifications");
    }
    if (!m_listening) {
        m_listening = m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                    SLOT(actionInvoked(uint, QString)));
    }
    co_return;
}

std::shared_ptr<DesktopNotification> FreedesktopNotificationService::create(const QString& title, const QString& body) {
    auto notification = std::make_shared<Notification>(weak_from_this());
    notification->title = title;
    notification->body = body;
    std::erase_if(m_notifications, [](const auto& n) { return n.expired(); });
    m_notifications.push_back(notification);
    return notification;
}

void FreedesktopNotificationService::actionInvoked(uint id, const QString& action) {
    if (action != QLatin1String("default") || id == 0) {
        return;
    }
    for (const auto& weak : m_notifications) {
        if (auto n = weak.lock(); n && n->id() == id && n->onClicked) {
            n->onClicked();
            return;
        }
    }
}

} // namespace tarvel

#endif // TARVEL_HAVE_DBUS
