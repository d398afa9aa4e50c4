#pragma once

#include <QString>

#include <optional>

namespace tarvel {

/// The shell's destinations.
enum class NavId { home, subscriptions, settings };

/// "NavId." and the value name.
[[nodiscard]] QString toString(NavId id);
/// The value name ("home", "subscriptions", "settings").
[[nodiscard]] QString navIdName(NavId id);
/// The destination of exactly that name; none for any other text.
[[nodiscard]] std::optional<NavId> navIdFromName(const QString& name);

} // namespace tarvel
