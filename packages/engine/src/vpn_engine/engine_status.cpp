#include "vpn_engine/engine_status.h"

namespace tarvel {

QString EngineStatus::toString() const {
    QString text = QStringLiteral("EngineStatus(") + tarvel::toString(state);
    if (errorCode) {
        text += QStringLiteral(", ") + *errorCode;
    }
    return text + QLatin1Char(')');
}

} // namespace tarvel
