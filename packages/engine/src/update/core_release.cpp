#include "update/core_release.h"

namespace tarvel {

namespace {
QString flag(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

QString CoreRelease::toString() const {
    return QStringLiteral("CoreRelease(") + tag + QLatin1Char('/') + coreChannelName(channel) + QStringLiteral(", ") +
           assetName + QStringLiteral(", digest=") + flag(digest.has_value()) + QStringLiteral(", checksums=") +
           flag(checksumsUrl.has_value()) + QLatin1Char(')');
}

} // namespace tarvel
