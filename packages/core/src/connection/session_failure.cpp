#include "connection/session_failure.h"

namespace tarvel {

QString SessionFailure::toString() const {
    QString text = QStringLiteral("SessionFailure(") + tarvel::toString(kind);
    if (code) {
        text += QStringLiteral(", ") + *code;
    }
    return text + QLatin1Char(')');
}

} // namespace tarvel
