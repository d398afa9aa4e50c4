#include "platform/tray_message_notification_service.h"

#include <stdexcept>

namespace tarvel {

namespace {
QPointer<QSystemTrayIcon>& registeredIcon() {
    static QPointer<QSystemTrayIcon> icon;
    return icon;
}
} // namespace

class TrayMessageNotificationService::Notification final : public DesktopNotification {
public:
    explicit Notification(TrayMessageNotificationService* service) : m_service(service) {}

    QCoro::Task<void> show() override {
        auto* icon = trayIcon();
        if (!m_service || !icon || !icon->isVisible() || !QSystemTrayIcon::supportsMessages()) {
            throw std::runtime_error("desktop notifications need the tray icon, which is not shown");
        }
        m_service->watch(icon);
        icon->showMessage(title, body, QSystemTrayIcon::NoIcon);
        if (onShown) {
            onShown();
        }
        co_return;
    }

private:
    QPointer<TrayMessageNotificationService> m_service;
};

void TrayMessageNotificationService::setTrayIcon(QSystemTrayIcon* icon) {
    registeredIcon() = icon;
}

QSystemTrayIcon* TrayMessageNotificationService::trayIcon() {
    return registeredIcon().data();
}

QCoro::Task<void> TrayMessageNotificationService::setup(const QString&) {
    // The status item carries the application's own name; nothing to register.
    co_return;
}

std::shared_ptr<DesktopNotification> TrayMessageNotificationService::create(const QString& title, const QString& body) {
    auto notification = std::make_shared<Notification>(this);
    notification->title = title;
    notification->body = body;
    m_latest = notification;
    return notification;
}

void TrayMessageNotificationService::watch(QSystemTrayIcon* icon) {
    if (m_connectedIcon == icon) {
        return;
    }
    disconnect(m_clicks);
    m_connectedIcon = icon;
    // The status item shows one message at a time, so a click belongs to the latest one.
    m_clicks = connect(icon, &QSystemTrayIcon::messageClicked, this, [this] {
        if (auto n = m_latest.lock(); n && n->onClicked) {
            n->onClicked();
        }
    });
}

} // namespace tarvel
