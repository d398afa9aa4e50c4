#include "platform/desktop_notification_service.h"

#include "platform/freedesktop_notification_service.h"
#include "platform/tray_message_notification_service.h"

namespace tarvel {

std::shared_ptr<DesktopNotificationService> hostDesktopNotificationService() {
#if defined(Q_OS_MACOS) || !defined(TARVEL_HAVE_DBUS)
    return std::make_shared<TrayMessageNotificationService>();
#else
    return std::make_shared<FreedesktopNotificationService>();
#endif
}

} // namespace tarvel
