/*
 * Maps the cause of a TUN failure to its catalogue line.
 */
#include "texts/tun_failure_message.h"

#include "i18n/app_localizations.h"

namespace tarvel {

QString tunFailureMessage(const AppLocalizations& catalogue, TunFailureCause cause) {
    switch (cause) {
    case TunFailureCause::conflictingVpn:
        return catalogue.tunFailureConflictingVpn();
    case TunFailureCause::coreCrashed:
        return catalogue.tunFailureCoreCrashed();
    case TunFailureCause::wintunMissing:
        return catalogue.tunFailureWintunMissing();
    case TunFailureCause::recovered:
    case TunFailureCause::unknown:
        break;
    }
    // Also covers a value outside the enumerators. With no default case, compilers can warn when a
    // new cause is left unhandled.
    return catalogue.tunFailureNotStarted();
}

} // namespace tarvel
