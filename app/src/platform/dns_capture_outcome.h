#pragma once

#include <QString>

namespace tarvel {

/// The answer of a system DNS capture.
enum class DnsCaptureOutcome {
    captured,              ///< every enabled service and macOS's primary resolver are on 127.0.0.1
    resolverNotReady,      ///< nothing answered the probe on 127.0.0.1:53; nothing changed
    noEnabledServices,     ///< no enabled network service; nothing changed
    preReadFailed,         ///< a service's servers could not be read; nothing changed
    setFailed,             ///< a service refused the change; rolled back
    serviceReadbackFailed, ///< a service did not read back as 127.0.0.1; rolled back
    systemReadbackFailed,  ///< macOS chose another primary resolver; rolled back
    restoreFailed,         ///< a rollback did not complete; the backup stays
    unexpectedFailure,     ///< anything else; rolled back when this capture wrote the backup
};

/// The value name alone ("captured"), as log lines show it.
[[nodiscard]] QString dnsCaptureOutcomeName(DnsCaptureOutcome outcome);
/// "DnsCaptureOutcome." and the value name.
[[nodiscard]] QString toString(DnsCaptureOutcome outcome);

} // namespace tarvel
