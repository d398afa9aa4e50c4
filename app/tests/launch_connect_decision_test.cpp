/*
 * Runs decideLaunchConnect over a table of launch facts and compares the whole decision: whether
 * to connect, the reason, and whether a skip is notable. Several rows hold more than one reason to
 * skip, and the expected one shows which condition takes precedence.
 */
#include "data/session/launch_connect_decision.h"
#include "test_support/async.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tarvel;

TEST(DecideLaunchConnect, FirstMatchingRowDecides) {
    const auto skip = [](const char* reason, bool notable) { return LaunchConnectDecision{false, reason, notable}; };
    // settingOn, wired, connected, adopted, hasActiveSubscription, offersServer
    struct Case {
        LaunchConnectFacts facts;
        LaunchConnectDecision decision;
    };
    // The second row is also unwired, connected, adopted and without a subscription, yet "setting
    // off" must win. The rows below it clear one obstacle after another until "go".
    const std::vector<Case> cases = {
        {{false, true, false, false, true, true}, skip("setting off", false)},
        {{false, false, true, true, false, false}, skip("setting off", false)},
        {{true, false, true, true, false, false}, skip("not wired on this platform", true)},
        {{true, true, true, true, false, false}, skip("already connected", false)},
        {{true, true, false, true, false, false}, skip("adopted a running session", false)},
        {{true, true, false, false, false, true}, skip("no active subscription", true)},
        {{true, true, false, false, true, true}, LaunchConnectDecision{true, "go", false}},
        {{true, true, false, false, true, false}, skip("stored subscription carries no server", true)},
    };
    for (const auto& c : cases) {
        const auto decision = decideLaunchConnect(c.facts);
        EXPECT_EQ(decision, c.decision) << c.decision.reason.toStdString();
    }
    // Given a reason alone, skip makes a notable decision; the quiet rows above set the flag
    // through the lambda.
    EXPECT_EQ(LaunchConnectDecision::skip("x"), (LaunchConnectDecision{false, "x", true}));
    EXPECT_EQ(LaunchConnectDecision::goAhead, (LaunchConnectDecision{true, "go", false}));
}
