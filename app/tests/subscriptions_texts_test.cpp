// The card's texts in both languages: term, devices, byte amounts, update age and caption.

#include "catalogues.h"
#include "i18n/app_formats.h"
#include "ui/subscriptions/subscription_card_texts.h"
#include "ui/subscriptions/subscription_term_text.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

using test::english;
using test::russian;

// Expiries and ages in these tests are offsets from this fixed instant, which is passed in as the
// current time, so the results do not depend on when the tests run.
constexpr Timestamp kNow = Timestamp::fromSeconds(1'800'000'000);

TEST(SubscriptionTermText, UntilWhileItRunsExpiredFromTheExpiryOn) {
    // This formatter ignores its argument and returns a fixed date, so the cases test only the
    // choice of wording around it.
    const auto date = [](Timestamp) { return QStringLiteral("5.9.2027"); };
    struct Case {
        std::int64_t offsetSeconds;
        const char16_t* en;
        const char16_t* ru;
    };
    // One second before the expiry the term still reads "until", and at an offset of 0 it already
    // reads "expired". The Russian "до" is tied to its date by a no-break space.
    for (const Case& c : {Case{86'400, u"until 5.9.2027", u"до\u00A05.9.2027"},
                          Case{1, u"until 5.9.2027", u"до\u00A05.9.2027"},
                          // The expiry itself is past already.
                          Case{0, u"expired 5.9.2027", u"истекла 5.9.2027"},
                          Case{-86'400, u"expired 5.9.2027", u"истекла 5.9.2027"}}) {
        const Timestamp expiry = Timestamp::fromSeconds(kNow.seconds() + c.offsetSeconds);
        EXPECT_EQ(subscriptionTermText(english(), expiry, date, kNow), QString::fromUtf16(c.en)) << c.offsetSeconds;
        EXPECT_EQ(subscriptionTermText(russian(), expiry, date, kNow), QString::fromUtf16(c.ru)) << c.offsetSeconds;
    }
    // The date comes from the formatter it is given: the catalogue's numeric form on the cards.
    const Timestamp expiry = Timestamp::fromSeconds(kNow.seconds() + 86'400);
    EXPECT_EQ(subscriptionTermText(russian(), expiry, [](Timestamp t) { return formatDateYmd(russian(), t); }, kNow),
              u"до\u00A0"_qs + formatDateYmd(russian(), expiry));
}

TEST(SubscriptionDevicesText, UsedWithAndWithoutTheLimitNoneWithoutData) {
    EXPECT_EQ(subscriptionDevicesText(english(), std::nullopt), std::nullopt);
    EXPECT_EQ(subscriptionDevicesText(english(), SubscriptionDevices{2, 3}), u"Devices: 2 of 3"_qs);
    EXPECT_EQ(subscriptionDevicesText(russian(), SubscriptionDevices{2, 3}), u"Устройства: 2 из\u00A03"_qs);
    // Zero used devices is still data and gives a text, unlike the missing value above. Without a
    // limit the "of" part is left out.
    EXPECT_EQ(subscriptionDevicesText(english(), SubscriptionDevices{0, std::nullopt}), u"Devices: 0"_qs);
    // A count of five digits is written without a group separator.
    EXPECT_EQ(subscriptionDevicesText(russian(), SubscriptionDevices{12345, std::nullopt}), u"Устройства: 12345"_qs);
}

} // namespace
} // namespace tarvel

namespace tarvel {
namespace {

TEST(SubscriptionBytesText, UnitsFromTheirThresholdRoundedWithAFullStop) {
    struct Case {
        std::int64_t bytes;
        const char16_t* en;
        const char16_t* ru;
    };
    const std::int64_t gib = 1073741824;
    // The unit is chosen from the exact byte count before rounding. One byte below a megabyte is
    // therefore "1024 KB" and not "1 MB". KB and MB are whole numbers, so 1536 bytes, or 1.5 KB,
    // become 2, while GB keeps one decimal. No larger unit takes over near 1000 GB, and the
    // Russian text keeps the full stop too.
    for (const Case& c : {Case{0, u"0 KB", u"0 КБ"}, Case{1536, u"2 KB", u"2 КБ"},
                          Case{1048575, u"1024 KB", u"1024 КБ"}, Case{1048576, u"1 MB", u"1 МБ"},
                          Case{1073741823, u"1024 MB", u"1024 МБ"}, Case{gib, u"1.0 GB", u"1.0 ГБ"},
                          Case{gib + gib / 2, u"1.5 GB", u"1.5 ГБ"}, Case{gib * 1000 - 1, u"1000.0 GB", u"1000.0 ГБ"}}) {
        EXPECT_EQ(subscriptionBytesText(english(), c.bytes), QString::fromUtf16(c.en)) << c.bytes;
        EXPECT_EQ(subscriptionBytesText(russian(), c.bytes), QString::fromUtf16(c.ru)) << c.bytes;
    }
}

TEST(SubscriptionLastUpdatedLabel, AgeInWholeUnitsAndJustNowForTheFuture) {
    struct Case {
        std::int64_t ageSeconds;
        const char16_t* en;
        const char16_t* ru;
    };
    // Ages are cut down, not rounded: 3599 seconds are 59 minutes, and 23 h 59 min are 23 hours.
    // An update time in the future, here a negative age, reads as just now. Days are the largest
    // unit, so 400 days stay days.
    for (const Case& c : {Case{-3600, u"Updated just now", u"Обновлено только что"},
                          Case{59, u"Updated just now", u"Обновлено только что"},
                          Case{60, u"Updated 1 min ago", u"Обновлено 1 мин назад"},
                          Case{59 * 60 + 59, u"Updated 59 min ago", u"Обновлено 59 мин назад"},
                          Case{3600, u"Updated 1 h ago", u"Обновлено 1 ч назад"},
                          Case{23 * 3600 + 59 * 60, u"Updated 23 h ago", u"Обновлено 23 ч назад"},
                          Case{24 * 3600, u"Updated 1 d ago", u"Обновлено 1 дн назад"},
                          Case{400 * 86'400, u"Updated 400 d ago", u"Обновлено 400 дн назад"}}) {
        const Timestamp updated = Timestamp::fromSeconds(kNow.seconds() - c.ageSeconds);
        EXPECT_EQ(subscriptionLastUpdatedLabel(english(), updated, kNow), QString::fromUtf16(c.en)) << c.ageSeconds;
        EXPECT_EQ(subscriptionLastUpdatedLabel(russian(), updated, kNow), QString::fromUtf16(c.ru)) << c.ageSeconds;
    }
    // A subscription that was never updated has no label at all, and the caption then consists of
    // the interval alone.
    EXPECT_EQ(subscriptionLastUpdatedLabel(english(), std::nullopt, kNow), std::nullopt);
}

TEST(SubscriptionIntervalCaption, IconByIntervalAndPhrasesKeptWhole) {
    EXPECT_EQ(subscriptionIntervalIcon(std::nullopt), "handTap");
    EXPECT_EQ(subscriptionIntervalIcon(12), "clock");
    // 23 and 24 mark the change from the clock to the day icon. The day icon is for exactly 24
    // hours, as 25 already gives the range.
    EXPECT_EQ(subscriptionIntervalIcon(23), "clock");
    EXPECT_EQ(subscriptionIntervalIcon(24), "calendarDay");
    EXPECT_EQ(subscriptionIntervalIcon(72), "calendarRange");
    EXPECT_EQ(subscriptionIntervalIcon(25), "calendarRange");

    // Inside each phrase no plain space is left; the joint keeps its own.
    EXPECT_EQ(subscriptionIntervalCaption(u"Every 3 h"_qs, u"Updated 5 min ago"_qs),
              u"Every\u00A03\u00A0h  ·  Updated\u00A05\u00A0min\u00A0ago"_qs);
    EXPECT_EQ(subscriptionIntervalCaption(u"Every day"_qs, std::nullopt), u"Every\u00A0day"_qs);
    // A no-break space already in the text is kept, and just the plain one is replaced.
    EXPECT_EQ(wholePhrase(u"до\u00A0конца месяца"_qs), u"до\u00A0конца\u00A0месяца"_qs);
}

} // namespace
} // namespace tarvel
