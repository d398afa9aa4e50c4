/*
 * Keeps the spelling of each capture mode in one switch; the reverse lookup tries both modes
 * through that switch, so the two directions cannot drift apart.
 */
#include "data/session/capture_mode.h"

namespace tarvel {

QString captureModeName(CaptureMode mode) {
    switch (mode) {
    case CaptureMode::tun:
        return QStringLiteral("tun");
    case CaptureMode::systemProxy:
        return QStringLiteral("systemProxy");
    }
    // Reached only by a value outside the enum, which yields a null string.
    return {};
}

QString toString(CaptureMode mode) {
    return QStringLiteral("CaptureMode.") + captureModeName(mode);
}

std::optional<CaptureMode> captureModeFromName(const QString& name) {
    for (auto mode : {CaptureMode::tun, CaptureMode::systemProxy}) {
        if (captureModeName(mode) == name) {
            return mode;
        }
    }
    return std::nullopt;
}

} // namespace tarvel
