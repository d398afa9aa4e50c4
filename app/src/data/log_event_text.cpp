/*
 * Words stored events again from their code and parameters. The main function compares the code
 * with the known ones in turn; most map straight to a catalogue text, some choose between two
 * texts by a flag, and a subscription notice goes through a second lookup by its headline key. An
 * event that matches nothing, or a notice that lacks a needed part, gives no text.
 */
#include "data/log_event_text.h"

#include "service/tun_failure_cause.h"
#include "i18n/app_formats.h"
#include "i18n/app_localizations.h"
#include "subscription/subscription_error_codes.h"
#include "texts/subscription_error_text.h"
#include "texts/subscription_headline.h"
#include "texts/tun_failure_message.h"

namespace tarvel {

namespace {

// Only the exact text "true" counts; a missing parameter, "True" or "1" reads as false.
bool isTrue(const LogEventParams& params, QStringView key) {
    return logEventParam(params, key) == QStringLiteral("true");
}

// Turns a stored name back into its cause by comparing it with the name of each listed cause. A
// missing or unfamiliar name becomes `unknown`, so the caller has a cause to word in every case. A
// new cause must be added to this list, or its events will be worded as unknown.
TunFailureCause causeNamed(const std::optional<QString>& name) {
    for (auto cause : {TunFailureCause::recovered, TunFailureCause::conflictingVpn, TunFailureCause::coreCrashed,
                       TunFailureCause::wintunMissing}) {
        if (name == tunFailureCauseName(cause)) {
            return cause;
        }
    }
    return TunFailureCause::unknown;
}

// What the announcer said about a subscription, worded again from the headline key it stored.
std::optional<QString> noticeBody(const AppLocalizations& catalogue, const QString& key, const LogEventParams& params) {
    // The rest of the key after the prefix is the error code itself, so codes need no list here.
    if (key.startsWith(kRefusedHeadlinePrefix)) {
        std::optional<qint64> number;
        if (const auto text = logEventParam(params, u"boundDeviceNo")) {
            bool ok = false;
            // The number is used only when the whole text converts: "3" gives 3, while "3a" leaves
            // it absent and the text is worded without a number.
            const qint64 value = text->toLongLong(&ok);
            if (ok) {
                number = value;
            }
        }
        return subscriptionErrorText(catalogue, key.mid(kRefusedHeadlinePrefix.size()),
                                     logEventParam(params, u"boundDevice"), number);
    }
    if (key == u"expired") {
        return subscriptionErrorText(catalogue, subscription_codes::expired);
    }
    if (key == u"exhausted") {
        return subscriptionErrorText(catalogue, subscription_codes::overQuota);
    }
    // The date is optional: when `expire` is missing or is not a readable time, the notice is
    // still worded, only without a date.
    if (key == u"endingSoon") {
        std::optional<QString> date;
        if (const auto expire = logEventParam(params, u"expire")) {
            if (const auto time = Timestamp::parseIso8601(*expire)) {
                date = formatDateYmd(catalogue, *time);
            }
        }
        return subscriptionEndingSoonText(catalogue, date);
    }
    // An unknown key has no wording, which makes the caller give up the whole notice and not show
    // a name with an empty body.
    return std::nullopt;
}

} // namespace

std::optional<QString> logEventTextOrNull(const AppLocalizations& catalogue, const QString& eventCode,
                                          const LogEventParams& params) {
    if (eventCode == u"sessionConnected") {
        return catalogue.eventSessionConnected();
    }
    if (eventCode == u"sessionDisconnected") {
        return catalogue.eventSessionDisconnected();
    }
    if (eventCode == u"protectInstallFailed") {
        return catalogue.eventProtectInstallFailed();
    }
    if (eventCode == u"serviceRemoved") {
        return catalogue.eventServiceRemoved();
    }
    if (eventCode == u"serviceRemoveFailed") {
        return catalogue.eventServiceRemoveFailed();
    }
    if (eventCode == u"serviceRemovedModeUnsaved") {
        return catalogue.eventServiceRemovedModeUnsaved();
    }
    if (eventCode == u"exitSilent") {
        return catalogue.eventExitSilent();
    }
    if (eventCode == u"trafficUnprotected") {
        return catalogue.eventTrafficUnprotected();
    }
    // Events stored without the `held` parameter get the plain wording.
    if (eventCode == u"sessionLost") {
        return isTrue(params, u"held") ? catalogue.eventSessionLostHeld() : catalogue.eventSessionLost();
    }
    if (eventCode == u"tunRecoveryFailed") {
        return tunFailureMessage(catalogue, causeNamed(logEventParam(params, u"cause")));
    }
    if (eventCode == u"routingModeChangeFailed") {
        return isTrue(params, u"applyFailed") ? catalogue.eventRoutingModeApplyFailed()
                                              : catalogue.eventRoutingModeSaveFailed();
    }
    // A missing version does not reject the event; the sentence is then built with an empty
    // version.
    if (eventCode == u"coreVersionChanged") {
        const QString version = logEventParam(params, u"version").value_or(QString());
        return isTrue(params, u"wentBack") ? catalogue.eventCoreVersionWentBack(version)
                                           : catalogue.eventCoreVersionUpdated(version);
    }
    // Both the name and the key are required, because the sentence is made of the name and the
    // body found through the key.
    if (eventCode == u"subscriptionNotice") {
        const auto name = logEventParam(params, u"name");
        const auto key = logEventParam(params, u"key");
        if (!name || !key) {
            return std::nullopt;
        }
        const auto body = noticeBody(catalogue, *key, params);
        if (!body) {
            return std::nullopt;
        }
        return catalogue.eventSubscriptionNotice(*name, *body);
    }
    return std::nullopt;
}

} // namespace tarvel
