/*
 * Turns the theme setting into its stored name and back, and into a brightness, where only the
 * system mode asks the application palette.
 */
#include "theme/theme_mode.h"

#include <QGuiApplication>

namespace tarvel {

QString themeModeName(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::system:
        return QStringLiteral("system");
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        return QStringLiteral("dark");
    }
    return {};
}

std::optional<ThemeMode> themeModeFromName(const QString& name) {
    // Comparing with themeModeName() keeps one spelling for both directions. A new mode must join
    // this list too, or its stored name will not be read back.
    for (auto mode : {ThemeMode::system, ThemeMode::light, ThemeMode::dark}) {
        if (themeModeName(mode) == name) {
            return mode;
        }
    }
    return std::nullopt;
}

Brightness systemBrightness(const QPalette& palette) {
    // A lightness of exactly 0.5 counts as light.
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? Brightness::dark : Brightness::light;
}

Brightness resolveThemeBrightness(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::light:
        return Brightness::light;
    case ThemeMode::dark:
        return Brightness::dark;
    case ThemeMode::system:
        break;
    }
    return systemBrightness(QGuiApplication::palette());
}

} // namespace tarvel
