#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tarvel {

/// One desktop notification of the host's notification service; showing it again replaces
/// what it showed before.
class DesktopNotification {
public:
    virtual ~DesktopNotification() = default;

    QString title;
    QString body;
    /// Called once the host has taken the notification.
    std::function<void()> onShown;
    /// Called when the user clicks the notification.
    std::function<void()> onClicked;

    /// Shows the notification with its current title and body; throws when the host refuses.
    virtual QCoro::Task<void> show() = 0;
};

/// The host's desktop-notification service.
class DesktopNotificationService {
public:
    virtual ~DesktopNotificationService() = default;
    /// Prepares the service for an application of this name.
    virtual QCoro::Task<void> setup(const QString& applicationName) = 0;
    /// A new notification, not shown yet.
    [[nodiscard]] virtual std::shared_ptr<DesktopNotification> create(const QString& title, const QString& body) = 0;
};

/// The service this host offers: the host's notification plug-in; without the host, the status
/// item's messages.
[[nodiscard]] std::shared_ptr<DesktopNotificationService> hostDesktopNotificationService();

} // namespace tarvel
