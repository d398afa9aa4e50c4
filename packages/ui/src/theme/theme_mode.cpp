#include "theme/theme_mode.h"

#include <QGuiApplication>

namespace tarvel {

Brightness systemBrightness(const QPalette& palette) {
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
