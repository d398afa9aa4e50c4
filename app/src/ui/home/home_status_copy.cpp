/*
 * Maps the engine state to the home screen's words, icon and button state. The functions keep
 * nothing between calls, so the caller asks again whenever an input or the language changes.
 */
#include "ui/home/home_status_copy.h"

#include "i18n/app_localizations.h"
#include "texts/connection_error_text.h"
#include "texts/session_status_word.h"

namespace tarvel {

HomeStatusCopy homeStatusCopy(const AppLocalizations& catalogue, EngineState state,
                              const std::optional<QString>& errorCode, const std::optional<QString>& exitNode,
                              bool exitSilent, const std::optional<SessionFailure>& failure,
                              bool subscriptionStopsTraffic, bool trafficBlocked) {
    // The line starts empty, and the cases below fill it only where there is something to say; the
    // headline is the same call for every state.
    HomeStatusCopy copy{sessionStatusWord(catalogue, state, exitNode, exitSilent, failure), QString()};
    switch (state) {
    case EngineState::disconnected:
        if (!subscriptionStopsTraffic) {
            copy.line = catalogue.homeLineDisconnected();
        }
        break;
    case EngineState::connecting:
        copy.line = catalogue.homeLineConnecting();
        break;
    case EngineState::connected:
        break;
    case EngineState::error:
        // The blocked flag matters to the line only here; in the other states it changes nothing.
        copy.line = connectionErrorText(catalogue, errorCode, trafficBlocked);
        break;
    }
    return copy;
}

QString homeActionLabel(const AppLocalizations& catalogue, EngineState state) {
    switch (state) {
    case EngineState::disconnected:
        return catalogue.homeActionConnect();
    case EngineState::connecting:
        return catalogue.homeActionConnecting();
    case EngineState::connected:
        return catalogue.homeActionDisconnect();
    // The error case leaves the switch for the return below, which also gives any value outside
    // the enumerators an answer. The switch has no default, so a compiler can warn when a new
    // state is not handled.
    case EngineState::error:
        break;
    }
    return catalogue.homeActionRetry();
}

HeroState homeHeroState(bool vpnAvailable, EngineState state) {
    // Checked before the state, so even an error shows as idle where there is no VPN.
    if (!vpnAvailable) {
        return Hero::Idle;
    }
    switch (state) {
    case EngineState::disconnected:
        return Hero::Idle;
    case EngineState::connecting:
        return Hero::Connecting;
    case EngineState::connected:
        return Hero::Connected;
    case EngineState::error:
        break;
    }
    return Hero::Error;
}

// Both conditions are needed for the error icon: an error without VPN support keeps the connect
// glyph, in step with the idle state homeHeroState gives.
QString homeHeroIcon(bool vpnAvailable, EngineState state) {
    // The icon font's connect glyph and its error-outline drawing.
    return vpnAvailable && state == EngineState::error ? QString(QChar(0xE105)) : QString(QChar(0xF021));
}

} // namespace tarvel
