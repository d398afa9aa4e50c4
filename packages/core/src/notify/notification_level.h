#pragma once

#include <QString>

#include <optional>

namespace tarvel {

/// The user's choice of how much to be told.
enum class NotificationLevel { silent, normal, verbose };

/// The persisted value name: "silent", "normal" or "verbose".
[[nodiscard]] QString notificationLevelName(NotificationLevel level);
/// The level of a value name; none for any other text.
[[nodiscard]] std::optional<NotificationLevel> notificationLevelFromName(const QString& name);

} // namespace tarvel
