#pragma once

#include "platform/desktop_notification_service.h"

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <memory>

namespace tarvel {

/// Notifications as messages of the application's status item (the macOS form: the system shows
/// them as user notifications and reports a click). Needs the tray icon, which the tray sets up.
class TrayMessageNotificationService final : public QObject, public DesktopNotificationService {
    Q_OBJECT
public:
    QCoro::Task<void> setup(const QString& applicationName) override;
    [[nodiscard]] std::shared_ptr<DesktopNotification> create(const QString& title, const QString& body) override;

    /// The tray icon that carries the messages; the tray registers it while it lives.
    static void setTrayIcon(QSystemTrayIcon* icon);
    [[nodiscard]] static QSystemTrayIcon* trayIcon();

private:
    class Notification;
    void watch(QSystemTrayIcon* icon);
    QMetaObject::Connection m_clicks;
    QPointer<QSystemTrayIcon> m_connectedIcon;
    std::weak_ptr<Notification> m_latest;
};

} // namespace tarvel
