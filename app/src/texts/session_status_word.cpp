/*
 * Chooses the status word of a session. `sessionStatusWord` decides by engine state and passes a
 * connected session to `connectedStatusWord`, which tests its conditions in order of precedence
 * and takes a failure's word from `sessionFailureWord`. The functions keep no state, so the word
 * depends only on the arguments and the catalogue.
 */
#include "texts/session_status_word.h"

#include "i18n/app_localizations.h"
#include "texts/subscription_alert.h"

namespace tarvel {

bool hasObservedExit(const std::optional<QString>& exitNode) {
    return exitNode && !exitNode->isEmpty();
}

bool isDirectExit(const std::optional<QString>& exitNode) {
    // "direct" and "Direct" match too; a name with spaces around it does not.
    return exitNode && exitNode->toUpper() == QStringLiteral("DIRECT");
}

QString sessionFailureWord(const AppLocalizations& catalogue, const SessionFailure& failure) {
    switch (failure.kind) {
    case SessionFailureKind::exitNotAnswering:
        break;
    case SessionFailureKind::subscriptionRefused: {
        // A refusal without a code becomes an empty string, matches neither test below and keeps
        // the general `refused` alert.
        const QString code = failure.code.value_or(QString());
        SubscriptionAlert alert = SubscriptionAlert::refused;
        if (code == QStringLiteral("sub_expired")) {
            alert = SubscriptionAlert::expired;
        } else if (code == QStringLiteral("sub_over_quota")) {
            alert = SubscriptionAlert::exhausted;
        }
        return subscriptionAlertLabel(catalogue, alert);
    }
    }
    return catalogue.sessionStatusServerNotAnswering();
}

QString connectedStatusWord(const AppLocalizations& catalogue, const std::optional<QString>& exitNode, bool exitSilent,
                            const std::optional<SessionFailure>& failure) {
    // A direct exit hides every other problem: with exit "direct" and a failure present, the word
    // is still the unprotected one.
    if (isDirectExit(exitNode)) {
        return catalogue.sessionStatusNotProtected();
    }
    if (failure) {
        return sessionFailureWord(catalogue, *failure);
    }
    if (exitSilent) {
        return catalogue.sessionStatusServerNotAnswering();
    }
    if (hasObservedExit(exitNode)) {
        return catalogue.sessionStatusSecured();
    }
    return catalogue.sessionStatusConnected();
}

QString sessionStatusWord(const AppLocalizations& catalogue, EngineState state, const std::optional<QString>& exitNode,
                          bool exitSilent, const std::optional<SessionFailure>& failure,
                          const std::optional<QString>& errorLine) {
    switch (state) {
    case EngineState::disconnected:
        return catalogue.sessionStatusDisconnected();
    case EngineState::connecting:
        return catalogue.sessionStatusConnecting();
    case EngineState::connected:
        return connectedStatusWord(catalogue, exitNode, exitSilent, failure);
    case EngineState::error:
        break;
    }
    // Only absence selects the general word; an `errorLine` that is present but empty is returned
    // as it is.
    return errorLine ? *errorLine : catalogue.sessionStatusFailed();
}

} // namespace tarvel
