// The card's term and device lines in both languages.

#include "catalogues.h"
#include "i18n/app_formats.h"
#include "ui/subscriptions/subscription_term_text.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

using test::english;
using test::russian;

constexpr Timestamp kNow = Timestamp::fromSeconds(1'800'000'000);

TEST(SubscriptionTermText, UntilWhileItRunsExpiredFromTheExpiryOn) {
    const auto date = [](Timestamp) { return QStringLiteral("5.9.2027"); };
    struct Case {
        std::int64_t offsetSeconds;
        const char16_t* en;
        const char16_t* ru;
    };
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
    EXPECT_EQ(subscriptionDevicesText(english(), SubscriptionDevices{0, std::nullopt}), u"Devices: 0"_qs);
    EXPECT_EQ(subscriptionDevicesText(russian(), SubscriptionDevices{12345, std::nullopt}), u"Устройства: 12345"_qs);
}

} // namespace
} // namespace tarvel
