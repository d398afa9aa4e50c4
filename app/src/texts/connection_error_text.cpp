/*
 * Picks the catalogue line for an engine error code through a chain of comparisons, where the
 * first match returns. Nothing is kept between calls: each one reads the catalogue it is given, so
 * the text follows that catalogue's language.
 */
#include "texts/connection_error_text.h"

#include "i18n/app_localizations.h"

namespace tarvel {

QString connectionErrorText(const AppLocalizations& catalogue, const std::optional<QString>& code, bool trafficHeld) {
    // This test must come before the code is dereferenced below.
    if (!code) {
        return catalogue.connectionErrorUnknown();
    }
    const QString& c = *code;
    if (c == QLatin1String("core_not_found")) {
        return catalogue.connectionErrorCoreNotFound();
    }
    if (c == QLatin1String("core_start_failed")) {
        return catalogue.connectionErrorCoreStartFailed();
    }
    if (c == QLatin1String("core_integrity_failed")) {
        return catalogue.connectionErrorCoreIntegrityFailed();
    }
    if (c == QLatin1String("controller_unreachable")) {
        return catalogue.connectionErrorControllerUnreachable();
    }
    // The one code with two texts: traffic still held back by the block reads differently from
    // traffic that now runs unprotected.
    if (c == QLatin1String("tunnel_dropped")) {
        return trafficHeld ? catalogue.connectionErrorTunnelDroppedHeld()
                           : catalogue.connectionErrorTunnelDroppedUnprotected();
    }
    if (c == QLatin1String("config_invalid")) {
        return catalogue.connectionErrorConfigInvalid();
    }
    if (c == QLatin1String("dns_capture_failed")) {
        return catalogue.connectionErrorDnsCaptureFailed();
    }
    if (c == QLatin1String("config_no_proxy")) {
        return catalogue.connectionErrorConfigNoProxy();
    }
    if (c == QLatin1String("install_path_unsupported")) {
        return catalogue.connectionErrorInstallPathUnsupported();
    }
    if (c == QLatin1String("service_unavailable")) {
        return catalogue.connectionErrorServiceUnavailable();
    }
    if (c == QLatin1String("tun_privilege_denied")) {
        return catalogue.connectionErrorTunPrivilegeDenied();
    }
    // The comparison is case-sensitive, so "Config_Invalid" ends here just like an empty code.
    return catalogue.connectionErrorUnknown();
}

} // namespace tarvel
