#include "update/core_release_error.h"

namespace tarvel {

QString coreReleaseErrorName(CoreReleaseError error) {
    switch (error) {
    case CoreReleaseError::network:
        return QStringLiteral("network");
    case CoreReleaseError::notFound:
        return QStringLiteral("notFound");
    case CoreReleaseError::parse:
        return QStringLiteral("parse");
    case CoreReleaseError::rateLimited:
        return QStringLiteral("rateLimited");
    }
    return QStringLiteral("network");
}

QString toString(CoreReleaseError error) {
    return QStringLiteral("CoreReleaseError.") + coreReleaseErrorName(error);
}

} // namespace tarvel
