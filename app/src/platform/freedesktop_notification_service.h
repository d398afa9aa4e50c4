#pragma once

// Only where the build has D-Bus (not on macOS).
#ifdef TARVEL_HAVE_DBUS

#include "platform/desktop_notification_service.h"

#include <QDBusConnection>
#include <QObject>

#include <memory>

namespace tarvel {

/// Notifications through the freedesktop notification server on a D-Bus bus
/// ("org.freedesktop.Notifications"): one notification keeps its server id, so showing it again
/// replaces it; its default action is the click.
class FreedesktopNotificationService final : public QObject,
                                             public DesktopNotificationService,
                                             public std::enable_shared_from_this<FreedesktopNotificationService> {
    Q_OBJECT
public:
    explicit FreedesktopNotificationService(QDBusConnection bus = QDBusConnection::sessionBus());

    QCoro::Task<void> setup(const QString& applicationName) override;
    [[nodiscard]] std::shared_ptr<DesktopNotification> create(const QString& title, const QString& body) override;

    static const QString kService;
    static const QString kPath;
    static const QString kInterface;

private Q_SLOTS:
    void actionInvoked(uint id, const QString& action);

private:
    class Notification;

    QDBusConnection m_bus;
    QString m_applicationName;
    bool m_listening = false;
    std::vector<std::weak_ptr<Notification>> m_notifications;
};

} // namespace tarvel

#endif // TARVEL_HAVE_DBUS
