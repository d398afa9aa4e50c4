/*
 * Compares the English and Russian wording for subscription problems with literal strings.
 * subscriptionErrorText turns an error code into a sentence and subscriptionAlertLabel turns an
 * alert into a short label. subscriptionHeadline looks at a profile's stored refresh error first
 * and at its quota second, and gives a key, an alert and a text, or nothing. The headline tests
 * build their profiles with profileWith() and quota() around one fixed time, so the results do not
 * depend on the clock.
 */
#include "i18n/app_formats.h"
#include "subscription/subscription_profile.h"
#include "texts/subscription_alert.h"
#include "texts/subscription_error_text.h"
#include "texts/subscription_headline.h"

#include "app_test_support/profile_builder.h"
#include "catalogues.h"
#include "test_support/async.h"

#include <gtest/gtest.h>

namespace tarvel {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SubscriptionHeadline, outside the unnamed one below. It makes a failed comparison show the
// fields.
void PrintTo(const SubscriptionHeadline& h, std::ostream* os) {
    *os << "{" << h.key.toStdString() << ", " << static_cast<int>(h.alert) << ", " << h.text.toStdString() << "}";
}

namespace {

const AppLocalizations& en() {
    return test::english();
}
const AppLocalizations& ru() {
    return test::russian();
}

// Views onto string literals, which live as long as the program, so no copy is needed here.
struct Texts {
    QStringView en;
    QStringView ru;
};

TEST(SubscriptionErrorText, EveryCodeInBothLanguages) {
    const std::vector<std::pair<QString, Texts>> cases = {
        {"sub_fetch_failed", {u"Couldn't load — check your internet and the link", u"Не\u00A0удалось загрузить — проверьте интернет и\u00A0ссылку"}},
        {"sub_unauthorized", {u"The link is invalid or access has expired", u"Ссылка недействительна или доступ истёк"}},
        {"sub_not_found", {u"No subscription found at this link", u"По\u00A0этой ссылке подписка не\u00A0найдена"}},
        {"sub_not_a_subscription", {u"This doesn't look like a subscription link", u"Это не\u00A0похоже на\u00A0ссылку подписки"}},
        {"sub_invalid_url", {u"Invalid link format", u"Неверный формат ссылки"}},
        {"sub_single_server_link", {u"This is a link to a single server, not a subscription. Ask your provider for a Clash / Mihomo subscription link.", u"Это ссылка на\u00A0один сервер, а\u00A0не\u00A0подписка. Попросите у\u00A0провайдера ссылку-подписку формата Clash / Mihomo."}},
        {"sub_insecure_url", {u"This address is unprotected (http://): on the way it can be read, and the server list it returns can be swapped. Ask your provider for an https:// address.", u"Адрес не\u00A0защищён (http://): по\u00A0дороге его можно прочитать, а\u00A0список серверов — подменить. Попросите у\u00A0провайдера адрес по\u00A0https://."}},
        {"sub_invalid_config", {u"Subscription config is broken or unsupported", u"Конфиг подписки повреждён или не\u00A0поддерживается"}},
        {"sub_expired", {u"Your subscription has expired — renew it with your provider. Until then there is nothing to connect through.", u"Срок подписки истёк — продлите её у\u00A0провайдера. До\u00A0тех пор подключиться не\u00A0получится."}},
        {"sub_reissued", {u"This link has been replaced — the old one no longer works. Open your account and copy the new subscription link.", u"Ссылку заменили — старая больше не\u00A0работает. Откройте кабинет и\u00A0скопируйте новую ссылку на\u00A0подписку."}},
        {"sub_disabled", {u"Access to this subscription has been switched off by the provider. Open your account to sort it out with support.", u"Провайдер отключил доступ по\u00A0этой подписке. Откройте кабинет и\u00A0разберитесь с\u00A0поддержкой."}},
        {"sub_over_quota", {u"The traffic on this subscription is used up — top it up with your provider.", u"Трафик по\u00A0этой подписке исчерпан — пополните его у\u00A0провайдера."}},
        {"sub_device_not_identified", {u"This subscription is tied to a device, but the app could not identify itself. Update the app to the latest version — if it is already current, ask your provider to re-issue the link.", u"Подписка привязана к\u00A0устройству, но\u00A0приложение не\u00A0смогло себя опознать. Обновите приложение до\u00A0последней версии — если оно свежее, попросите провайдера перевыпустить ссылку."}},
        {"sub_no_proxy", {u"This subscription carries no servers, so there is nothing to connect through. Check the link with your provider.", u"В\u00A0подписке нет серверов — подключиться не\u00A0получится. Проверьте ссылку у\u00A0провайдера."}},
        {"sub_device_limit", {u"This subscription is already tied to another device. Release it in your provider's account, or ask for a new link.", u"Подписка уже привязана к\u00A0другому устройству. Отвяжите его в\u00A0кабинете провайдера или запросите новую ссылку."}},
        {"sub_something_new", {u"Something went wrong", u"Что-то пошло не\u00A0так"}},
        {"", {u"Something went wrong", u"Что-то пошло не\u00A0так"}},
        {"SUB_EXPIRED", {u"Something went wrong", u"Что-то пошло не\u00A0так"}},
    };
    for (const auto& [code, texts] : cases) {
        EXPECT_EQ(subscriptionErrorText(en(), code), texts.en.toString()) << code.toStdString();
        EXPECT_EQ(subscriptionErrorText(ru(), code), texts.ru.toString()) << code.toStdString();
    }
}

// Name and number are independent, so each of the four combinations has its own sentence. With
// number 3, an empty name gives the same text as a missing one. The number 12345 must appear
// without a digit separator.
TEST(SubscriptionErrorText, DeviceLimitNamesTheBoundDeviceAndNumber) {
    struct Case {
        std::optional<QString> name;
        std::optional<qint64> number;
        Texts texts;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, {u"This subscription is already tied to another device. Release it in your provider's account, or ask for a new link.", u"Подписка уже привязана к\u00A0другому устройству. Отвяжите его в\u00A0кабинете провайдера или запросите новую ссылку."}},
        {u"MacBook Air"_qs, std::nullopt, {u"This subscription is already in use by “MacBook Air”. Release that device in your provider's account, or ask for a new link.", u"Подписку заняло устройство «MacBook Air». Отвяжите его в\u00A0кабинете провайдера или запросите новую ссылку."}},
        {std::nullopt, 3, {u"This subscription is already tied to another device — №3 in your provider's account. Release it there, or ask for a new link.", u"Подписка уже привязана к\u00A0другому устройству — №3 в\u00A0кабинете провайдера. Отвяжите его там или запросите новую ссылку."}},
        {u"Pixel"_qs, 12345, {u"This subscription is already in use by “Pixel” — №12345 in your provider's account. Release that device there, or ask for a new link.", u"Подписку заняло устройство «Pixel» — №12345 в\u00A0кабинете провайдера. Отвяжите его там или запросите новую ссылку."}},
        // An empty name names nothing.
        {u""_qs, 3, {u"This subscription is already tied to another device — №3 in your provider's account. Release it there, or ask for a new link.", u"Подписка уже привязана к\u00A0другому устройству — №3 в\u00A0кабинете провайдера. Отвяжите его там или запросите новую ссылку."}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(subscriptionErrorText(en(), u"sub_device_limit"_qs, c.name, c.number), c.texts.en.toString());
        EXPECT_EQ(subscriptionErrorText(ru(), u"sub_device_limit"_qs, c.name, c.number), c.texts.ru.toString());
    }
    // Other codes do not name the device.
    EXPECT_EQ(subscriptionErrorText(en(), u"sub_disabled"_qs, u"Pixel"_qs, 2), subscriptionErrorText(en(), u"sub_disabled"_qs));
}

// The loop cannot notice an alert that has no row, so a new alert needs one added by hand.
TEST(SubscriptionAlertLabel, EveryAlertInBothLanguages) {
    const std::vector<std::pair<SubscriptionAlert, Texts>> cases = {
        {SubscriptionAlert::refused, {u"Subscription refused", u"Подписка отклонена"}},
        {SubscriptionAlert::expired, {u"Subscription expired", u"Подписка истекла"}},
        {SubscriptionAlert::exhausted, {u"Data used up", u"Трафик исчерпан"}},
        {SubscriptionAlert::endingSoon, {u"Subscription ending", u"Подписка кончается"}},
    };
    for (const auto& [alert, texts] : cases) {
        EXPECT_EQ(subscriptionAlertLabel(en(), alert), texts.en.toString());
        EXPECT_EQ(subscriptionAlertLabel(ru(), alert), texts.ru.toString());
    }
}

// The headline tests pass this as the current time, and expiry times are offsets from it in
// seconds.
constexpr Timestamp kNow = Timestamp::fromSeconds(1'800'000'000);
constexpr std::int64_t kDay = 86'400;

// An empty info means no quota on record, an empty error means no stored refusal. When both are
// given, the error decides the headline.
SubscriptionProfile profileWith(std::optional<SubscriptionUserinfo> info, std::optional<QString> error = std::nullopt) {
    return test::ProfileBuilder(QStringLiteral("1"))
        .name(QStringLiteral("Home"))
        .userinfo(std::move(info))
        .refreshError(std::move(error));
}

// Splits the usage so that upload and download add up to used even when it is odd: 5 becomes 2 and
// 3. An empty used or expireInSeconds leaves those fields at their defaults. The expiry offset may
// be zero or negative: -kDay gives 1,799,913,600, one day before kNow.
SubscriptionUserinfo quota(std::optional<std::int64_t> used, std::optional<std::int64_t> total,
                           std::optional<std::int64_t> expireInSeconds) {
    SubscriptionUserinfo info;
    if (used) {
        info.upload = *used / 2;
        info.download = *used - *used / 2;
    }
    info.total = total;
    if (expireInSeconds) {
        info.expire = Timestamp::fromSeconds(kNow.seconds() + *expireInSeconds);
    }
    return info;
}

const QString kEndingSoonEn = u"This subscription ends soon — renew it with your provider."_qs;
const QString kEndingSoonRu = u"Подписка скоро закончится — продлите её у\u00A0провайдера."_qs;

TEST(SubscriptionHeadline, StoredRefusalGoesBeforeTheQuota) {
    struct Case {
        QString code;
        SubscriptionAlert alert;
    };
    // 10 of 1000 used with 30 days left gives no headline by itself, as the next test shows, so
    // the headlines in the loop come from the error code.
    const SubscriptionUserinfo healthy = quota(10, 1000, 30 * kDay);
    // Among these codes, expiry and used-up quota have alerts of their own. The others count as
    // refused, including the last, which has no text of its own.
    for (const auto& [code, alert] : std::vector<Case>{{u"sub_fetch_failed"_qs, SubscriptionAlert::refused},
                                                       {u"sub_expired"_qs, SubscriptionAlert::expired},
                                                       {u"sub_over_quota"_qs, SubscriptionAlert::exhausted},
                                                       {u"sub_disabled"_qs, SubscriptionAlert::refused},
                                                       {u"sub_from_the_future"_qs, SubscriptionAlert::refused}}) {
        const auto headline = subscriptionHeadline(en(), profileWith(healthy, code), kNow);
        ASSERT_TRUE(headline) << code.toStdString();
        // The key keeps the code as stored. A stored "sub_expired" therefore gives
        // "refused:sub_expired", while an expiry found through the quota gives "expired", although
        // both carry the same alert.
        EXPECT_EQ(headline->key, u"refused:"_qs + code);
        EXPECT_EQ(headline->alert, alert) << code.toStdString();
        EXPECT_EQ(headline->text, subscriptionErrorText(en(), code));
    }
    // An expired quota does not hide the stored refusal either.
    const auto overQuota = subscriptionHeadline(ru(), profileWith(quota(5000, 1000, -kDay), u"sub_fetch_failed"_qs), kNow);
    ASSERT_TRUE(overQuota);
    EXPECT_EQ(overQuota->key, "refused:sub_fetch_failed");
    EXPECT_EQ(overQuota->text, u"Не\u00A0удалось загрузить — проверьте интернет и\u00A0ссылку"_qs);

    // The device fields are set straight on the profile, and subscriptionHeadline has to pass them
    // on to the text. The key does not include them.
    auto bound = profileWith(std::nullopt, u"sub_device_limit"_qs);
    bound.boundDevice = QStringLiteral("iPhone");
    bound.boundDeviceNo = 2;
    const auto limited = subscriptionHeadline(en(), bound, kNow);
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->key, "refused:sub_device_limit");
    EXPECT_EQ(limited->text, subscriptionErrorText(en(), u"sub_device_limit"_qs, u"iPhone"_qs, 2));
    // The check above compares two results built from the same wording, so this literal confirms
    // that the device is really named.
    EXPECT_TRUE(limited->text.contains(u"“iPhone” — №2"));
}

TEST(SubscriptionHeadline, QuotaHealthGivesKeyAlertAndText) {
    struct Case {
        const char* what;
        std::optional<SubscriptionUserinfo> info;
        std::optional<SubscriptionHeadline> expected;
    };
    const SubscriptionHeadline expired{u"expired"_qs, SubscriptionAlert::expired, subscriptionErrorText(en(), u"sub_expired"_qs)};
    const SubscriptionHeadline exhausted{u"exhausted"_qs, SubscriptionAlert::exhausted,
                                         subscriptionErrorText(en(), u"sub_over_quota"_qs)};
    const SubscriptionHeadline endingSoon{u"endingSoon"_qs, SubscriptionAlert::endingSoon, kEndingSoonEn};
    // The rows sit at the edges. An offset of 0 already counts as expired and 1000 of 1000 as
    // exhausted. Expiry goes before usage, so a profile that fails both is expired. A total of 0
    // sets no limit. Two days ahead (172,800 s) is ending soon, three days (259,200 s) is not, so
    // the border lies after two days and no later than three.
    const std::vector<Case> cases = {
        {"no quota on record", std::nullopt, std::nullopt},
        {"expiry exactly now", quota(std::nullopt, std::nullopt, 0), expired},
        {"expiry in the past and usage over the total", quota(5000, 1000, -kDay), expired},
        {"usage equal to the total", quota(1000, 1000, 30 * kDay), exhausted},
        {"usage with a total of 0", quota(1000, 0, 30 * kDay), std::nullopt},
        {"expiry 2 days ahead", quota(10, 1000, 2 * kDay), endingSoon},
        {"expiry 3 days ahead", quota(10, 1000, 3 * kDay), std::nullopt},
        {"expiry a month ahead", quota(10, 1000, 30 * kDay), std::nullopt},
    };
    for (const auto& c : cases) {
        // Compares the whole optional, so a headline where none is expected fails too.
        EXPECT_EQ(subscriptionHeadline(en(), profileWith(c.info), kNow), c.expected) << c.what;
    }
}

// One day ahead counts as ending soon. The caller supplies the date format, and without it the
// text stays undated.
TEST(SubscriptionHeadline, EndingSoonNamesTheDateOnlyWithAFormatter) {
    const auto profile = profileWith(quota(std::nullopt, std::nullopt, kDay));
    // Formatted from the same moment at which the profile expires, so the expected text follows
    // whatever form formatDateYmd gives.
    const auto date = formatDateYmd(ru(), Timestamp::fromSeconds(kNow.seconds() + kDay));
    const auto withDate = subscriptionHeadline(ru(), profile, kNow, [](Timestamp t) { return formatDateYmd(ru(), t); });
    ASSERT_TRUE(withDate);
    EXPECT_EQ(withDate->text, kEndingSoonRu + u" (до\u00A0"_qs + date + u")"_qs);
    const auto withoutDate = subscriptionHeadline(ru(), profile, kNow);
    ASSERT_TRUE(withoutDate);
    EXPECT_EQ(withoutDate->text, kEndingSoonRu);
    // Passes a ready date string to the text function, covering the English date wording that the
    // checks above leave out.
    EXPECT_EQ(subscriptionEndingSoonText(en(), u"9/5/2024"_qs), kEndingSoonEn + u" (until 9/5/2024)"_qs);
}

} // namespace
} // namespace tarvel
