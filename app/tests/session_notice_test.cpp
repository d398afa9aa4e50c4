/*
 * Checks when the session notice is posted to a mobile engine's channel and when it is held back.
 * Each test feeds connection summaries and the locale into a provider container, the notice
 * provider turns them into words, and a recording channel keeps the resulting calls for
 * comparison. A container has to be built before a summary can be set, and the channel outlives
 * it, so calls add up over a whole test.
 */
#include "data/session/connection_summary.h"
#include "data/application/directory_providers.h"
#include "data/session/engine_providers.h"
#include "data/settings/locale_notifier.h"
#include "data/session/session_notice_provider.h"
#include "engine_test_support/scripted_vpn_engine.h"
#include "state/provider_container.h"

#include "app_test_support/store_test_files.h"
#include "fake_mobile_engine.h"
#include "test_support/async.h"

#include <QVariantMap>
#include <gtest/gtest.h>

namespace tarvel {
namespace {

const state::StateProvider<ConnectionSummary> testSummary("testSummary",
                                                           [](state::Ref) { return ConnectionSummary(); });

// The latency is a parameter so that a test can change the summary without changing the words of
// the notice.
ConnectionSummary connectedVia(std::optional<QString> exit, bool silent = false, std::int64_t latency = 40) {
    ConnectionSummary s;
    s.state = EngineState::connected;
    s.exitNode = std::move(exit);
    s.exitSilent = silent;
    s.exitLatencyMs = latency;
    return s;
}

class SessionNotice : public ::testing::Test {
protected:
    SessionNotice() {
        engine->current = EngineStatus{EngineState::connected, std::nullopt};
    }
    // Disposes the graph while the engine and the channel it uses are still alive; members are
    // destroyed only after this body.
    ~SessionNotice() override {
        if (container) {
            container->dispose();
        }
    }

    // Builds the graph around the given engine. The real connection summary is replaced by one
    // that watches testSummary, so summary() drives the notice directly.
    state::ProviderContainer& make(std::shared_ptr<VpnEngine> given) {
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            appSupportDirProvider.overrideWithValue(folder.path()),
            platformLocaleProvider.overrideWithValue(AppLocale("en")),
            engineProvider.overrideWithValue(std::move(given)),
            connectionSummaryProvider.overrideWith([](state::Ref ref) { return ref.watch(testSummary); })});
        (void)test::await(container->future(localeProvider));
        // Listening starts only after the locale has loaded, so the first notice is worded in a
        // settled language. The subscription is stored because it keeps the notice provider in
        // use.
        keepAlive = container->listen(sessionNoticeProvider, [](auto, const auto&) {}, true);
        return *container;
    }
    void summary(ConnectionSummary next) { container->notifier(testSummary)->set(std::move(next)); }
    /// The notices posted so far, as "action|text".
    [[nodiscard]] std::vector<QString> posted() const {
        std::vector<QString> out;
        // Each entry is the method name, a space and the JSON text from the call's "notification"
        // argument.
        for (const auto& [method, argument] : channel->calls) {
            const QString json = argument.toMap().value(QStringLiteral("notification")).toString();
            out.push_back(method + " " + json);
        }
        return out;
    }
    // Demands exactly n calls in total: it waits until n are there, then 20 ms more so that a
    // surplus post shows up and fails the count.
    void waitForPosts(std::size_t n) {
        ASSERT_TRUE(test::spinUntil([&] { return channel->calls.size() >= n; }));
        test::spinFor(std::chrono::milliseconds(20));
        ASSERT_EQ(channel->calls.size(), n);
    }
    static QString notice(const QString& text, const QString& action = QStringLiteral("Disconnect")) {
        return QStringLiteral(R"(updateNotification {"text":"%1","action":"%2"})").arg(text, action);
    }

    test::StoreFolder folder;
    std::shared_ptr<test::RecordingChannel> channel = std::make_shared<test::RecordingChannel>();
    std::shared_ptr<test::TestMobileEngine> engine = std::make_shared<test::TestMobileEngine>(channel);
    std::unique_ptr<state::ProviderContainer> container;
    // Declared after the container, so it is destroyed before it.
    Subscription keepAlive;
};

TEST_F(SessionNotice, PostsOnlyWhenItsWordsChange) {
    auto& c = make(engine);
    summary(connectedVia(QStringLiteral("HK")));
    waitForPosts(1);
    // A new latency changes the summary but not the words.
    summary(connectedVia(QStringLiteral("HK"), false, 90));
    // Moving from HK to JP leaves the words at "Secured"; only the silent exit on the next line
    // changes them. Four summaries therefore make two posts.
    summary(connectedVia(QStringLiteral("JP")));
    summary(connectedVia(QStringLiteral("JP"), true));
    waitForPosts(2);
    EXPECT_EQ(posted(), (std::vector<QString>{notice("Secured"), notice("The server is not answering")}));

    // The language changes the words.
    test::await(c.notifier(localeProvider)->set(AppLocale("ru")));
    waitForPosts(3);
    EXPECT_EQ(posted().back(), notice(QStringLiteral("Сервер не\u00A0отвечает"), QStringLiteral("Отключить")));

    // Leaving the connected state forgets the last notice, so the same words post again.
    summary(ConnectionSummary());
    summary(connectedVia(QStringLiteral("JP"), true));
    waitForPosts(4);
    EXPECT_EQ(posted()[3], posted()[2]);
}

TEST_F(SessionNotice, NothingIsPostedWhileNotConnectedOrForAnotherEngine) {
    make(engine);
    ConnectionSummary connecting;
    connecting.state = EngineState::connecting;
    summary(connecting);
    summary(connectedVia(std::nullopt));
    waitForPosts(1);
    EXPECT_EQ(posted(), (std::vector<QString>{notice("Connected")}));

    // The first graph goes before the second is made. The channel is shared by both halves, so the
    // single call from the first half is the count expected at the end.
    container->dispose();
    container.reset();
    auto desktop = std::make_shared<test::ScriptedVpnEngine>();
    auto& c = make(desktop);
    summary(connectedVia(QStringLiteral("HK")));
    // A post that must not happen cannot be waited for, so the test gives it a fixed 50 ms to
    // appear.
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(channel->calls.size(), 1u);
    // Shows that the provider was really built for this engine and stayed quiet, rather than never
    // having run.
    EXPECT_TRUE(c.exists(sessionNoticeProvider));
}

} // namespace
} // namespace tarvel
