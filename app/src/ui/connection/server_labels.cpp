/*
 * Builds server names for display, with the tray's measurement notes added to the plain row label.
 */
#include "ui/connection/server_labels.h"

#include "connection/exit_members.h"
#include "i18n/app_localizations.h"
#include "texts/session_status_word.h"

#include <QStringList>

namespace tarvel {

QString serverRowLabel(const AppLocalizations& catalogue, const QString& name) {
    return isDirectExit(name) ? catalogue.serverRowDirect() : name;
}

QString serverMenuLabel(const AppLocalizations& catalogue, const QString& name, std::optional<std::int64_t> delayMs,
                        bool fastest, bool noAnswer) {
    const QString label = serverRowLabel(catalogue, name);
    // Tests the raw name, not the label, which may already be translated.
    if (!isRememberableExit(name)) {
        return label;
    }
    QStringList parts;
    if (delayMs) {
        parts << catalogue.serverMenuDelay(*delayMs);
    }
    if (noAnswer) {
        parts << catalogue.serverMenuNoAnswer();
    }
    if (fastest) {
        parts << catalogue.serverMenuFastest();
    }
    if (parts.isEmpty()) {
        return label;
    }
    // "Tokyo" with no delay, no answer and fastest set reads "Tokyo · No answer · Fastest"; the
    // leading separator is added only once there is a part to follow.
    return label + QStringLiteral(" · ") + parts.join(QStringLiteral(" · "));
}

} // namespace tarvel
