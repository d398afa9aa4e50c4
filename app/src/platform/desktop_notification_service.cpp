#include "platform/desktop_notification_service.h"

#include "platform/host_notification_service.h"
#include "platform/tray_message_notification_service.h"

namespace tarvel {

std::shared_ptr<DesktopNotificationService> hostDesktopNotificationService() {
    if (auto channel = hostPluginChannel(QString::fromLatin1(host::kNotificationsChannel))) {
        return std::make_shared<HostNotificationService>(std::move(channel));
    }
    // App's code run without the host: the status item's messages, where there is a tray.
    return std::make_shared<TrayMessageNotificationService>();
}

} // namespace tarvel
