/*
 * Picks the catalogue text for a routing mode, and for a row whose summary depends on mode and
 * status.
 */
#include "ui/routing/routing_mode_texts.h"

#include "i18n/app_localizations.h"

namespace tarvel {

QString routingModeLabel(const AppLocalizations& catalogue, RoutingMode mode) {
    switch (mode) {
    case RoutingMode::rule:
        return catalogue.routingModeRule();
    case RoutingMode::global:
        return catalogue.routingModeGlobal();
    case RoutingMode::direct:
        return catalogue.routingModeDirect();
    }
    return catalogue.routingModeRule();
}

QString ruleBypassSummary(const AppLocalizations& catalogue, RoutingMode mode, RoutingModeApplyStatus status,
                          const QString& text) {
    // The status is tested first, so global while applying reads as unconfirmed and not as the
    // hint; direct while idle gives `text`.
    if (status != RoutingModeApplyStatus::idle) {
        return catalogue.ruleBypassUnconfirmed();
    }
    if (mode == RoutingMode::global) {
        return catalogue.ruleBypassOnlyInMode(routingModeLabel(catalogue, RoutingMode::rule));
    }
    return text;
}

} // namespace tarvel
