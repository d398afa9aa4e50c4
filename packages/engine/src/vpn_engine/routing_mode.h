#pragma once

#include <QString>
#include <optional>

namespace tarvel {

/// The core's routing mode; the value names are the core's own mode names.
enum class RoutingMode { rule, global, direct };

/// "RoutingMode." and the value name.
[[nodiscard]] QString toString(RoutingMode mode);
/// The value name as the core and the settings file spell it ("rule", "global", "direct").
[[nodiscard]] QString routingModeName(RoutingMode mode);
/// The mode of exactly that name; none for any other text.
[[nodiscard]] std::optional<RoutingMode> routingModeFromName(const QString& name);

} // namespace tarvel
