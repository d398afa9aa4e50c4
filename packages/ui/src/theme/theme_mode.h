#pragma once

#include "theme/brightness.h"

#include <QPalette>
#include <QString>

#include <optional>

namespace tarvel {

/// The user's theme setting.
enum class ThemeMode { system, light, dark };

/// The stored name ("system", "light", "dark").
[[nodiscard]] QString themeModeName(ThemeMode mode);
/// The mode of exactly that name; none for any other text.
[[nodiscard]] std::optional<ThemeMode> themeModeFromName(const QString& name);

/// The platform's brightness. Qt 6.4 has no colour-scheme query, so the application palette's
/// window colour decides: dark below half lightness.
[[nodiscard]] Brightness systemBrightness(const QPalette& palette);
/// `system` follows systemBrightness of the application palette; the others are what they say.
[[nodiscard]] Brightness resolveThemeBrightness(ThemeMode mode);

} // namespace tarvel
