#pragma once

#include "platform/desktop_notification_service.h"
#include "platform/host_plugins.h"

#include <memory>
#include <vector>

namespace tarvel {

/// Desktop notifications through the host's notification plug-in. Each notification has a key
/// of its own; showing it again replaces what it showed, and the host reports its click by key.
class HostNotificationService final : public DesktopNotificationService,
                                      public std::enable_shared_from_this<HostNotificationService> {
public:
    explicit HostNotificationService(std::shared_ptr<HostPluginChannel> channel);

    QCoro::Task<void> setup(const QString& applicationName) override;
    [[nodiscard]] std::shared_ptr<DesktopNotification> create(const QString& title, const QString& body) override;

private:
    class Notification;
    void clicked(int key);

    std::shared_ptr<HostPluginChannel> m_channel;
    Subscription m_clicks;
    std::vector<std::weak_ptr<Notification>> m_notifications;
    int m_nextKey = 1;
};

} // namespace tarvel
