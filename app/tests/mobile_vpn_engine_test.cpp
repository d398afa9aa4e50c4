/*
 * Checks that a session notice update reaches the mobile channel only while the engine's status is
 * connected, and that neither a failing channel nor an engine built without one makes the awaited
 * call throw.
 */
#include "platform/other_hosts/mobile_vpn_engine.h"

#include "fake_mobile_engine.h"

#include "test_support/async.h"

#include <QVariantMap>
#include <gtest/gtest.h>

using namespace tarvel;

using test::RecordingChannel;
using test::TestMobileEngine;

TEST(MobileVpnEngine, UpdatesTheSessionNoticeOnlyWhileConnectedAndSwallowsFailures) {
    auto channel = std::make_shared<RecordingChannel>();
    TestMobileEngine engine(channel);
    test::await(engine.updateSessionNotice(QStringLiteral("Disconnect"), QStringLiteral("Connected")));
    EXPECT_TRUE(channel->calls.empty());

    // The status is set directly on the engine, so the same call that left the channel untouched
    // above must now produce one channel call.
    engine.current = EngineStatus{EngineState::connected, std::nullopt};
    test::await(engine.updateSessionNotice(QStringLiteral("Disconnect"), QStringLiteral("Connected via HK")));
    ASSERT_EQ(channel->calls.size(), 1u);
    EXPECT_EQ(channel->calls[0].first, QStringLiteral("updateNotification"));
    EXPECT_EQ(channel->calls[0].second.toMap().value(QStringLiteral("notification")).toString(),
              QStringLiteral(R"({"text":"Connected via HK","action":"Disconnect"})"));

    channel->fail = true;
    EXPECT_NO_THROW(test::await(engine.updateSessionNotice(QStringLiteral("a"), QStringLiteral("b"))));
    TestMobileEngine desktop; // no native side at all
    // The connected status is copied because an engine that is not connected sends nothing, and
    // the absent channel would then go unexercised.
    desktop.current = engine.current;
    EXPECT_NO_THROW(test::await(desktop.updateSessionNotice(QStringLiteral("a"), QStringLiteral("b"))));
}
