/*
 * Looks a parameter up by linear scan; with duplicate names the first one given wins.
 */
#include "data/logs/log_entry.h"

namespace tarvel {

std::optional<QString> logEventParam(const LogEventParams& params, QStringView key) {
    for (const auto& [name, value] : params) {
        if (name == key) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace tarvel
