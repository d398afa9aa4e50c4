#include "subscription/subscription_refusals.h"

#include <QString>
#include <gtest/gtest.h>

using namespace tarvel;

TEST(SubscriptionRefusals, SessionAndFinalRefusals) {
    struct Case {
        const char* code;
        bool session;
        bool final;
    };
    const Case cases[] = {
        {"sub_expired", true, true},
        {"sub_reissued", true, true},
        {"sub_disabled", true, true},
        {"sub_over_quota", true, true},
        {"sub_device_limit", true, false},
        {"sub_device_not_identified", true, false},
        {"sub_no_proxy", true, false},
        {"sub_unauthorized", true, false},
        {"sub_not_found", true, false},
        {"sub_fetch_failed", false, false},
        {"sub_invalid_config", false, false},
        {"SUB_EXPIRED", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isSessionRefusal(QString::fromLatin1(c.code)), c.session) << c.code;
        EXPECT_EQ(isFinalRefusal(QString::fromLatin1(c.code)), c.final) << c.code;
    }
}
