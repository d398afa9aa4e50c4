#pragma once

#include <QString>

namespace tarvel {

/// How much a notification matters.
enum class NotificationSeverity { info, important, critical };

/// "info", "important" or "critical".
[[nodiscard]] QString notificationSeverityName(NotificationSeverity severity);

} // namespace tarvel
