#pragma once

namespace tarvel {

/// How much a notification matters.
enum class NotificationSeverity { info, important, critical };

} // namespace tarvel
