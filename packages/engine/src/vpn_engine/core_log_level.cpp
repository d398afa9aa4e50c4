#include "vpn_engine/core_log_level.h"

namespace tarvel {

QString coreLogLevelName(CoreLogLevel level) {
    switch (level) {
    case CoreLogLevel::debug:
        return QStringLiteral("debug");
    case CoreLogLevel::info:
        return QStringLiteral("info");
    case CoreLogLevel::warning:
        return QStringLiteral("warning");
    case CoreLogLevel::error:
        return QStringLiteral("error");
    }
    return {};
}

QString toString(CoreLogLevel level) {
    return QStringLiteral("CoreLogLevel.") + coreLogLevelName(level);
}

std::optional<CoreLogLevel> coreLogLevelFromName(const QString& name) {
    for (auto level : {CoreLogLevel::debug, CoreLogLevel::info, CoreLogLevel::warning, CoreLogLevel::error}) {
        if (coreLogLevelName(level) == name) {
            return level;
        }
    }
    return std::nullopt;
}

} // namespace tarvel
