/*
 * Maps the engine's state to what a press would do and picks the matching translated label, so
 * that the caption and the action follow from one value.
 */
#include "ui/connection/connection_intent.h"

#include "i18n/app_localizations.h"

namespace tarvel {

ConnectionIntent connectionIntentFor(EngineState state) {
    switch (state) {
    case EngineState::connected:
    case EngineState::connecting:
        return ConnectionIntent::disconnect;
    // Falls out to the return below, which also answers a value outside the enum.
    case EngineState::disconnected:
    case EngineState::error:
        break;
    }
    return ConnectionIntent::connect;
}

QString connectionIntentLabel(const AppLocalizations& catalogue, ConnectionIntent intent) {
    return intent == ConnectionIntent::disconnect ? catalogue.sessionActionDisconnect()
                                                  : catalogue.sessionActionConnect();
}

} // namespace tarvel
