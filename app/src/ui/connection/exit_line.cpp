/*
 * Picks one translated line by how much is known of the exit, an observed one outranking a mere
 * target.
 */
#include "ui/connection/exit_line.h"

#include "i18n/app_localizations.h"
#include "texts/session_status_word.h"

namespace tarvel {

QString exitLineFor(const AppLocalizations& catalogue, const std::optional<QString>& exitNode,
                    std::optional<std::int64_t> latencyMs, const std::optional<QString>& exitTarget) {
    if (hasObservedExit(exitNode)) {
        if (isDirectExit(exitNode)) {
            return catalogue.exitLineDirect();
        }
        // Presence is tested, not the number: a latency of 0 still gives the line with latency.
        return latencyMs ? catalogue.exitLineViaLatency(*exitNode, *latencyMs) : catalogue.exitLineVia(*exitNode);
    }
    if (exitTarget && !exitTarget->isEmpty()) {
        return catalogue.exitLineUnconfirmed();
    }
    return {};
}

} // namespace tarvel
