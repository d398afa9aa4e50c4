/*
 * Maps levels to their written names and back; parsing compares with the output of logLevelName,
 * so the two directions cannot disagree.
 */
#include "data/logs/log_level.h"

#include <array>

namespace tarvel {

namespace {
// A level missing here could still be written by name but would not parse back.
constexpr std::array<LogLevel, 5> kLevels{LogLevel::debug, LogLevel::info, LogLevel::warning, LogLevel::error,
                                          LogLevel::off};
} // namespace

QString logLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return QStringLiteral("debug");
    case LogLevel::info:
        return QStringLiteral("info");
    case LogLevel::warning:
        return QStringLiteral("warning");
    case LogLevel::error:
        return QStringLiteral("error");
    case LogLevel::off:
        return QStringLiteral("off");
    }
    // Reached only by a value outside the enumeration, such as one from a cast.
    return QStringLiteral("info");
}

std::optional<LogLevel> parseLogLevel(QStringView name) {
    for (LogLevel level : kLevels) {
        if (name == logLevelName(level)) {
            return level;
        }
    }
    return std::nullopt;
}

} // namespace tarvel
