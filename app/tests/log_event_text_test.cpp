#include "data/log_event_text.h"
#include "i18n/app_formats.h"
#include "texts/tun_failure_message.h"

#include "catalogues.h"
#include "test_support/async.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

const AppLocalizations& en() {
    return test::english();
}
const AppLocalizations& ru() {
    return test::russian();
}

// One row of a table. An expected nullopt means that the event has no wording in that language; an
// empty string would be a different result and would fail the comparison.
struct Case {
    QString code;
    LogEventParams params;
    std::optional<QString> en;
    std::optional<QString> ru;
};

void expectTexts(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        // All rows share the two expectations below, so the failing one is named by its code and
        // parameters, for example "sessionLost held=true".
        QString what = c.code;
        for (const auto& [k, v] : c.params) {
            what += u' ' + k + u'=' + v;
        }
        EXPECT_EQ(logEventTextOrNull(en(), c.code, c.params), c.en) << what.toStdString();
        EXPECT_EQ(logEventTextOrNull(ru(), c.code, c.params), c.ru) << what.toStdString();
    }
}

TEST(LogEventText, SessionAndProtectionEvents) {
    // These texts are named because several rows use them. Only held=true promises that traffic is
    // held; both held=false and a missing flag give the unprotected wording, so an incomplete
    // event does not claim protection.
    const QString lostHeldEn = u"The VPN tunnel stopped. Traffic is held for now — nothing is leaving this machine while it is retried."_qs;
    const QString lostHeldRu = u"Туннель VPN прекратился. Трафик пока придержан — наружу с\u00A0этой машины ничего не\u00A0уходит, идёт попытка восстановить."_qs;
    const QString lostEn = u"The VPN tunnel stopped and could not be restored. Your traffic is not protected."_qs;
    const QString lostRu = u"Туннель VPN прекратился и\u00A0не\u00A0поднялся снова. Трафик не\u00A0защищён."_qs;
    // Flags are strings and are compared exactly: "TRUE" does not count as "true", so that row
    // gets the wording for a failed save instead of a failed apply. A missing version still gives
    // a sentence, with nothing where the version belongs, whereas an unknown or empty code gives
    // no text.
    expectTexts({
        {u"sessionConnected"_qs, {}, u"Connected"_qs, u"Подключено"_qs},
        {u"sessionDisconnected"_qs, {}, u"Disconnected"_qs, u"Отключено"_qs},
        {u"protectInstallFailed"_qs, {}, u"Could not enable full protection. Confirm the Windows permission prompt and try again."_qs, u"Не\u00A0удалось включить полную защиту. Подтвердите запрос Windows на\u00A0права администратора и\u00A0попробуйте снова."_qs},
        {u"serviceRemoved"_qs, {}, u"Protection service removed"_qs, u"Служба защиты удалена"_qs},
        {u"serviceRemoveFailed"_qs, {}, u"Could not remove the protection service"_qs,
         u"Не\u00A0удалось удалить службу защиты"_qs},
        {u"exitSilent"_qs, {}, u"The server is not answering. The tunnel is up, but nothing is getting through it."_qs, u"Сервер не\u00A0отвечает. Туннель поднят, но\u00A0трафик через него не\u00A0проходит."_qs},
        {u"trafficUnprotected"_qs, {}, u"The tunnel did not come back. Traffic is flowing again WITHOUT protection."_qs, u"Туннель не\u00A0вернулся. Трафик снова идёт БЕЗ защиты."_qs},
        {u"sessionLost"_qs, {{u"held"_qs, u"true"_qs}}, lostHeldEn, lostHeldRu},
        {u"sessionLost"_qs, {{u"held"_qs, u"false"_qs}}, lostEn, lostRu},
        {u"sessionLost"_qs, {}, lostEn, lostRu},
        {u"routingModeChangeFailed"_qs, {{u"applyFailed"_qs, u"true"_qs}}, u"The routing mode could not be applied. Try again."_qs, u"Не\u00A0удалось применить режим маршрутизации. Повторите попытку."_qs},
        {u"routingModeChangeFailed"_qs, {{u"applyFailed"_qs, u"TRUE"_qs}}, u"Couldn't save the routing mode. Try again."_qs, u"Не\u00A0удалось сохранить режим. Попробуйте ещё раз."_qs},
        {u"coreVersionChanged"_qs, {{u"version"_qs, u"v1.18.9"_qs}, {u"wentBack"_qs, u"true"_qs}}, u"VPN core went back to v1.18.9"_qs, u"Ядро VPN вернулось к\u00A0v1.18.9"_qs},
        {u"coreVersionChanged"_qs, {{u"version"_qs, u"v1.19.2"_qs}}, u"VPN core updated to v1.19.2"_qs, u"Ядро VPN обновлено до\u00A0v1.19.2"_qs},
        {u"coreVersionChanged"_qs, {}, u"VPN core updated to "_qs, u"Ядро VPN обновлено до\u00A0"_qs},
        {u"somethingElse"_qs, {}, std::nullopt, std::nullopt},
        {u""_qs, {}, std::nullopt, std::nullopt},
    });
}

TEST(LogEventText, TunRecoveryFailedWordsTheCauseAsTheBannerDoes) {
    // A row holds the stored cause name, the enum value it must stand for and the two texts. The
    // name has to be the bare one: the qualified "TunFailureCause.coreCrashed" is not recognised
    // and is worded as unknown, not as a crash. The recovered and unknown causes share one text.
    const std::vector<std::tuple<std::optional<QString>, TunFailureCause, QString, QString>> causes = {
        {u"conflictingVpn"_qs, TunFailureCause::conflictingVpn, u"Another VPN is using the tunnel adapter — close it and reconnect"_qs, u"Туннель занят другим VPN — закройте его и\u00A0переподключитесь"_qs},
        {u"coreCrashed"_qs, TunFailureCause::coreCrashed, u"The VPN core stopped — your traffic isn't protected"_qs, u"Ядро VPN остановилось — трафик не\u00A0защищён"_qs},
        {u"wintunMissing"_qs, TunFailureCause::wintunMissing, u"The tunnel driver is missing — repair protection"_qs, u"Отсутствует драйвер туннеля — восстановите защиту"_qs},
        {u"recovered"_qs, TunFailureCause::recovered, u"VPN tunnel didn't start — your traffic isn't protected"_qs, u"Туннель VPN не\u00A0запустился — трафик не\u00A0защищён"_qs},
        {u"unknown"_qs, TunFailureCause::unknown, u"VPN tunnel didn't start — your traffic isn't protected"_qs, u"Туннель VPN не\u00A0запустился — трафик не\u00A0защищён"_qs},
        {u"TunFailureCause.coreCrashed"_qs, TunFailureCause::unknown, u"VPN tunnel didn't start — your traffic isn't protected"_qs, u"Туннель VPN не\u00A0запустился — трафик не\u00A0защищён"_qs},
        {std::nullopt, TunFailureCause::unknown, u"VPN tunnel didn't start — your traffic isn't protected"_qs, u"Туннель VPN не\u00A0запустился — трафик не\u00A0защищён"_qs},
    };
    for (const auto& [name, cause, textEn, textRu] : causes) {
        LogEventParams params;
        // Without a name the parameter is left out entirely, so an absent cause is tested
        // separately from an unrecognised one.
        if (name) {
            params.emplace_back(u"cause"_qs, *name);
        }
        expectTexts({{u"tunRecoveryFailed"_qs, params, textEn, textRu}});
        // The banner's function is held to the same strings as the log row above, so changing the
        // words in one place alone fails here.
        EXPECT_EQ(tunFailureMessage(en(), cause), textEn);
        EXPECT_EQ(tunFailureMessage(ru(), cause), textRu);
    }
}

TEST(LogEventText, SubscriptionNoticesAreWordedFromTheStoredKey) {
    const QString expire = u"2027-03-04T10:00:00.000Z"_qs;
    // The expected date is made with the same formatter as the text, so these rows check that the
    // date is put in, not how a date looks. Dereferencing relies on the literal above being a
    // valid time.
    const auto expireTime = *Timestamp::parseIso8601(expire);
    // This sentence is the whole text when no usable expiry is stored, and the beginning of it
    // when the date is added in brackets.
    const QString soonEn = u"Home — This subscription ends soon — renew it with your provider."_qs;
    const QString soonRu = u"Home — Подписка скоро закончится — продлите её у\u00A0провайдера."_qs;
    // Puts the name and the key first and appends the extras, so rows built with it have both
    // parameters that a notice needs. The rows that lack one of them spell out their list by hand.
    auto notice = [](const char* key, LogEventParams more = {}) {
        LogEventParams params{{u"name"_qs, u"Home"_qs}, {u"key"_qs, QString::fromLatin1(key)}};
        params.append(more);
        return params;
    };
    const QString code = u"subscriptionNotice"_qs;
    // What follows "refused:" selects the error text, and with nothing after the colon the general
    // "Something went wrong" is used. The device number is used only as a number: "three" with no
    // device name falls back to the wording about another device. An expiry of "soon" cannot be
    // parsed, so the bracketed date is dropped and the sentence stays. An unknown key, a missing
    // name or a missing key gives no text.
    expectTexts({
        {code, notice("refused:sub_device_limit", {{u"boundDevice"_qs, u"iPad"_qs}, {u"boundDeviceNo"_qs, u"3"_qs}}),
         u"Home — This subscription is already in use by “iPad” — №3 in your provider's account. Release that device there, or ask for a new link."_qs,
         u"Home — Подписку заняло устройство «iPad» — №3 в\u00A0кабинете провайдера. Отвяжите его там или запросите новую ссылку."_qs},
        {code, notice("refused:sub_device_limit", {{u"boundDeviceNo"_qs, u"three"_qs}}),
         u"Home — This subscription is already tied to another device. Release it in your provider's account, or ask for a new link."_qs,
         u"Home — Подписка уже привязана к\u00A0другому устройству. Отвяжите его в\u00A0кабинете провайдера или запросите новую ссылку."_qs},
        {code, notice("refused:sub_fetch_failed"), u"Home — Couldn't load — check your internet and the link"_qs,
         u"Home — Не\u00A0удалось загрузить — проверьте интернет и\u00A0ссылку"_qs},
        {code, notice("refused:"), u"Home — Something went wrong"_qs, u"Home — Что-то пошло не\u00A0так"_qs},
        {code, notice("expired"),
         u"Home — Your subscription has expired — renew it with your provider. Until then there is nothing to connect through."_qs,
         u"Home — Срок подписки истёк — продлите её у\u00A0провайдера. До\u00A0тех пор подключиться не\u00A0получится."_qs},
        {code, notice("exhausted"), u"Home — The traffic on this subscription is used up — top it up with your provider."_qs,
         u"Home — Трафик по\u00A0этой подписке исчерпан — пополните его у\u00A0провайдера."_qs},
        {code, notice("endingSoon", {{u"expire"_qs, expire}}),
         soonEn + u" (until "_qs + formatDateYmd(en(), expireTime) + u")"_qs,
         soonRu + u" (до\u00A0"_qs + formatDateYmd(ru(), expireTime) + u")"_qs},
        {code, notice("endingSoon", {{u"expire"_qs, u"soon"_qs}}), soonEn, soonRu},
        {code, notice("endingSoon"), soonEn, soonRu},
        {code, notice("somethingNew"), std::nullopt, std::nullopt},
        {code, {{u"key"_qs, u"expired"_qs}}, std::nullopt, std::nullopt},
        {code, {{u"name"_qs, u"Home"_qs}}, std::nullopt, std::nullopt},
    });
}

} // namespace
} // namespace tarvel
