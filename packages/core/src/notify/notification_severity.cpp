#include "notify/notification_severity.h"

namespace tarvel {

QString notificationSeverityName(NotificationSeverity severity) {
    switch (severity) {
    case NotificationSeverity::info:
        return QStringLiteral("info");
    case NotificationSeverity::important:
        return QStringLiteral("important");
    case NotificationSeverity::critical:
        return QStringLiteral("critical");
    }
    return QStringLiteral("critical");
}

} // namespace tarvel
