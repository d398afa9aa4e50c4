#include "vpn_engine/core_log_event.h"

namespace tarvel {

QString CoreLogEvent::toString() const {
    return QStringLiteral("CoreLogEvent(") + tarvel::toString(level) + QStringLiteral(", ") + payload +
           QLatin1Char(')');
}

} // namespace tarvel
