#pragma once

#include <QString>
#include <optional>

namespace tarvel {

/// Level of the core's live log; the value name is the level the log stream is asked for.
enum class CoreLogLevel { debug, info, warning, error };

/// "CoreLogLevel." and the value name.
[[nodiscard]] QString toString(CoreLogLevel level);
/// The value name alone ("warning").
[[nodiscard]] QString coreLogLevelName(CoreLogLevel level);
/// The level of exactly that name; none for any other text.
[[nodiscard]] std::optional<CoreLogLevel> coreLogLevelFromName(const QString& name);

} // namespace tarvel
