#pragma once

#include "notify/notification_level.h"
#include "notify/notification_severity.h"

namespace tarvel {

/// Whether a message of `severity` is shown at `level`: silent admits only critical messages,
/// normal important and critical ones, verbose all. (Messages not shown are still logged.)
[[nodiscard]] bool shouldNotify(NotificationLevel level, NotificationSeverity severity);

} // namespace tarvel
