#pragma once

#include "vpn_engine/core_log_level.h"

#include <QString>

namespace tarvel {

/// One line of the core's live log.
struct CoreLogEvent {
    CoreLogLevel level = CoreLogLevel::info;
    QString payload;

    /// "CoreLogEvent(CoreLogLevel.info, the line)".
    [[nodiscard]] QString toString() const;

    bool operator==(const CoreLogEvent&) const = default;
};

} // namespace tarvel
