#include "platform/dns_capture_outcome.h"

namespace tarvel {

QString dnsCaptureOutcomeName(DnsCaptureOutcome outcome) {
    switch (outcome) {
    case DnsCaptureOutcome::captured:
        return QStringLiteral("captured");
    case DnsCaptureOutcome::resolverNotReady:
        return QStringLiteral("resolverNotReady");
    case DnsCaptureOutcome::noEnabledServices:
        return QStringLiteral("noEnabledServices");
    case DnsCaptureOutcome::preReadFailed:
        return QStringLiteral("preReadFailed");
    case DnsCaptureOutcome::setFailed:
        return QStringLiteral("setFailed");
    case DnsCaptureOutcome::serviceReadbackFailed:
        return QStringLiteral("serviceReadbackFailed");
    case DnsCaptureOutcome::systemReadbackFailed:
        return QStringLiteral("systemReadbackFailed");
    case DnsCaptureOutcome::restoreFailed:
        return QStringLiteral("restoreFailed");
    case DnsCaptureOutcome::unexpectedFailure:
        return QStringLiteral("unexpectedFailure");
    }
    return {};
}

QString toString(DnsCaptureOutcome outcome) { return QStringLiteral("DnsCaptureOutcome.") + dnsCaptureOutcomeName(outcome); }

} // namespace tarvel
