#include "service/helper_status.h"

namespace tarvel {

namespace {
QString flag(bool v) {
    return v ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

QString HelperStatus::toString() const {
    return QStringLiteral("HelperStatus(installed:%1, running:%2, core:%3, tun:%4, wintun:%5, coreErr:%6)")
        .arg(flag(installed), flag(running), flag(coreRunning), flag(tunUp), flag(wintunPresent),
             coreError ? *coreError : QStringLiteral("null"));
}

} // namespace tarvel
