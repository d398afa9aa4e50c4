#pragma once

#include "platform/desktop_notification_service.h"
#include "platform/system_notifier.h"

#include <functional>
#include <memory>

namespace tarvel {

/// Sets the service up on first use and reuses one notification for the life of the process,
/// so notifications never stack: a new one takes the place of the previous one.
class LocalSystemNotifier final : public SystemNotifier,
                                  public std::enable_shared_from_this<LocalSystemNotifier> {
public:
    LocalSystemNotifier(QString applicationName, std::function<void(const QString&)> log,
                        std::function<void()> activate, std::shared_ptr<DesktopNotificationService> service);

    QCoro::Task<void> show(QString title, QString body, std::function<void()> onOpen = {}) override;

private:
    QString m_applicationName;
    std::function<void(const QString&)> m_log;
    std::function<void()> m_activate;
    std::shared_ptr<DesktopNotificationService> m_service;
    bool m_setUp = false;
    std::shared_ptr<DesktopNotification> m_notification;
};

} // namespace tarvel
