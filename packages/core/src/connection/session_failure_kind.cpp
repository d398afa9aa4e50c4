#include "connection/session_failure_kind.h"

namespace tarvel {

QString sessionFailureKindName(SessionFailureKind kind) {
    switch (kind) {
    case SessionFailureKind::subscriptionRefused:
        return QStringLiteral("subscriptionRefused");
    case SessionFailureKind::exitNotAnswering:
        return QStringLiteral("exitNotAnswering");
    }
    return {};
}

QString toString(SessionFailureKind kind) {
    return QStringLiteral("SessionFailureKind.") + sessionFailureKindName(kind);
}

} // namespace tarvel
