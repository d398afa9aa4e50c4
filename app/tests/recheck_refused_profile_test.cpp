/*
 * Checks the decision taken before connecting with a profile whose last refresh may have been
 * refused. Each row pairs a stored error with a behaviour of the fake fetch, then compares the
 * action, reason, notable flag, refreshed profile and failure code. The fetch counts its calls, so
 * a row can also show that the provider was not asked. A renewed refusal stops the connection,
 * whereas an unreachable provider does not.
 */
#include "data/subscriptions/recheck_refused_profile.h"
#include "app_test_support/profile_builder.h"
#include "test_support/async.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace tarvel;

namespace {

// Without an error the profile has no refusal on record, and the recheck must connect without
// fetching.
SubscriptionProfile profile(std::optional<QString> lastRefreshError) {
    return test::ProfileBuilder(QStringLiteral("1700000000000000"))
        .name(QStringLiteral("Work"))
        .refreshError(std::move(lastRefreshError));
}

// Both refusing kinds throw a SubscriptionException and differ in code and detail; unreachable
// throws an ordinary runtime error, and that difference in type separates refuse from connect.
enum class Fetch { serves, refuses, refusesAsFetchFailed, unreachable };

} // namespace

TEST(RecheckRefusedProfile, Outcomes) {
    struct Case {
        const char* name;
        std::optional<QString> lastError;
        Fetch fetch;
        RefusedConnectAction action;
        QString reason;
        bool notable;
        int fetches;
        bool refreshed;
        std::optional<QString> failureCode;
    };
    // The first row uses a refusing fetch on purpose: if it were called, the count would show it.
    const std::vector<Case> cases = {
        {"no refusal on record: no fetch", std::nullopt, Fetch::refuses, RefusedConnectAction::connect,
         "no refusal on record", false, 0, false, std::nullopt},
        {"served again", "sub_expired", Fetch::serves, RefusedConnectAction::connect,
         "the provider served the subscription again", true, 1, true, std::nullopt},
        {"refused again", "sub_expired", Fetch::refuses, RefusedConnectAction::refuse,
         "the provider refused again: sub_disabled", true, 1, false, QString("sub_disabled")},
        {"a failed fetch is a refusal too", "sub_device_limit", Fetch::refusesAsFetchFailed,
         RefusedConnectAction::refuse, "the provider refused again: sub_fetch_failed", true, 1, false,
         QString("sub_fetch_failed")},
        {"provider unreachable", "sub_expired", Fetch::unreachable, RefusedConnectAction::connect,
         "could not reach the provider (host not found) — connecting with the stored config", true, 1, false,
         std::nullopt},
    };
    for (const auto& c : cases) {
        int fetches = 0;
        const auto fetch = [&fetches, kind = c.fetch](const SubscriptionProfile& p) -> QCoro::Task<SubscriptionProfile> {
            ++fetches;
            switch (kind) {
            case Fetch::serves: {
                auto fresh = p.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
                // Marks the fetched copy, so the check below can tell it from the stored profile.
                fresh.rawYaml = "proxies: []";
                co_return fresh;
            }
            case Fetch::refuses:
                throw SubscriptionException("sub_disabled", SubscriptionException::Detail(403));
            case Fetch::refusesAsFetchFailed:
                throw SubscriptionException("sub_fetch_failed", SubscriptionException::Detail(QString("timeout")));
            case Fetch::unreachable:
                break;
            }
            // This text reappears in the expected reason, inside the parentheses after "could not
            // reach the provider".
            throw std::runtime_error("host not found");
        };
        const auto decision = test::await(recheckRefusedProfile(profile(c.lastError), fetch));
        EXPECT_EQ(decision.action, c.action) << c.name;
        EXPECT_EQ(decision.reason, c.reason) << c.name;
        EXPECT_EQ(decision.notable, c.notable) << c.name;
        EXPECT_EQ(fetches, c.fetches) << c.name;
        EXPECT_EQ(decision.refreshedProfile.has_value(), c.refreshed) << c.name;
        if (c.refreshed) {
            EXPECT_EQ(decision.refreshedProfile->rawYaml, "proxies: []") << c.name;
            EXPECT_EQ(decision.refreshedProfile->lastRefreshError, std::nullopt) << c.name;
        }
        // Folds a missing failure into an empty optional, so one comparison covers both its
        // presence and its code.
        EXPECT_EQ(decision.failure ? std::optional<QString>(decision.failure->code()) : std::nullopt, c.failureCode)
            << c.name;
    }
}
