#include "service/helper_status.h"

namespace tarvel {

namespace {
QString flag(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

QString HelperStatus::toString() const {
    return QStringLiteral("HelperStatus(installed:") + flag(installed) + QStringLiteral(", running:") + flag(running) +
           QStringLiteral(", core:") + flag(coreRunning) + QStringLiteral(", tun:") + flag(tunUp) +
           QStringLiteral(", wintun:") + flag(wintunPresent) + QStringLiteral(", coreErr:") +
           coreError.value_or(QStringLiteral("null")) + QLatin1Char(')');
}

} // namespace tarvel
