// The routing mode through the state graph over a temporary settings file and the scripted
// engine: the stored name read exactly, save before publish, the apply to a connected session
// with its log lines, and the routing status.

#include "data/session/connection_providers.h"
#include "data/stores/json/json_file_error.h"
#include "data/logs/log_notifier.h"
#include "data/session/routing_mode_providers.h"
#include "provider_graph_fixture.h"
#include "vpn_engine/engine_exception.h"

#include <QDir>
#include <gtest/gtest.h>

namespace tarvel {
namespace {

using state::AsyncValue;

const QString kSettings = QStringLiteral("app_settings.json");

// Pairs level and message so that whole lists of log lines can be compared at once, which checks
// count, order and severity together.
struct Line {
    LogLevel level;
    QString message;
    bool operator==(const Line&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Line. Without it a failed comparison would print raw bytes.
void PrintTo(const Line& l, std::ostream* os) { *os << logLevelName(l.level).toStdString() << ": " << l.message.toStdString(); }

class RoutingModeProviders : public test::ProviderGraphTest {
protected:
    // Waits for the controller's own state and then for the provider derived from it, since the
    // two need not change in the same turn of the event loop. The calls made while connecting are
    // then forgotten.
    void connect() {
        auto controller = test::await(container->future(connectionControllerProvider));
        engine->publishStatus(EngineStatus{EngineState::connected, std::nullopt});
        ASSERT_TRUE(test::spinUntil([&] { return controller->current().state == EngineState::connected; }));
        ASSERT_TRUE(test::spinUntil([&] { return container->read(isConnectedProvider); }));
        engine->clearCalls();
    }

    /// The application log's lines under "routing".
    std::vector<Line> routingLines() {
        std::vector<Line> lines;
        for (const auto& e : container->read(logStoreProvider)) {
            if (e.category == QStringLiteral("routing")) {
                lines.push_back({e.level, e.message});
            }
        }
        return lines;
    }

    // Goes straight to the notifier with no screen in between, so errors reach the test as thrown
    // and are not turned into toasts.
    QCoro::Task<void> set(RoutingMode mode) { return container->notifier(routingModeProvider)->set(mode); }
    std::optional<RoutingMode> published() { return container->read(routingModeProvider).value(); }
};

TEST_F(RoutingModeProviders, TheStoredNameIsReadExactlyElseRule) {
    struct Case {
        // Typed as Json and not as a string so that the table can also hold a number and a null.
        // Null means that no settings file is written at all.
        Json stored;
        RoutingMode expected;
    };
    // The match is exact: "GLOBAL" differs in case, " global" has a leading space and 1 is not a
    // string, so the three fall back to rule just as a missing file does.
    const std::vector<Case> cases = {
        {Json(), RoutingMode::rule},        {"global", RoutingMode::global}, {"direct", RoutingMode::direct},
        {"rule", RoutingMode::rule},        {"GLOBAL", RoutingMode::rule},   {"Direct", RoutingMode::rule},
        {" global", RoutingMode::rule},     {"", RoutingMode::rule},         {"tunnel", RoutingMode::rule},
        {1, RoutingMode::rule},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        // A new folder per case keeps one stored value from leaking into the next. It is declared
        // before the graph, so it is removed after the graph is gone.
        test::StoreFolder dir;
        if (!c.stored.is_null()) {
            dir.writeJson(kSettings, {{"routingMode", c.stored}});
        }
        state::ProviderContainer graph({appSupportDirProvider.overrideWithValue(dir.path())});
        EXPECT_EQ(test::await(graph.future(routingModeProvider)), c.expected);
    }
}

TEST_F(RoutingModeProviders, WhileDisconnectedTheModeIsSavedThenPublishedAndAppliesOnTheNextConnect) {
    make();
    ASSERT_EQ(test::await(container->future(routingModeProvider)), RoutingMode::rule);
    // The saved file already holds the mode when its state is heard.
    std::vector<std::optional<QString>> savedWhenHeard;
    // The file is read inside the listener, at the moment of publishing. Reading it after the
    // change would not tell which of the two came first. The subscription is kept in a variable so
    // that it lasts through the change.
    auto subscription = container->listen(routingModeProvider, [&](const auto&, const AsyncValue<RoutingMode>& next) {
        if (next.value() == std::optional(RoutingMode::global)) {
            auto stored = folder.readJson(kSettings);
            savedWhenHeard.push_back(stored ? std::optional(QString::fromStdString(stored->value("routingMode", "")))
                                            : std::nullopt);
        }
    });

    test::await(set(RoutingMode::global));
    EXPECT_EQ(published(), RoutingMode::global);
    // A single entry shows that global was announced once, and its content shows that the file was
    // already written by then.
    EXPECT_EQ(savedWhenHeard, (std::vector<std::optional<QString>>{QStringLiteral("global")}));
    EXPECT_EQ(routingLines(),
              (std::vector<Line>{{LogLevel::info, QStringLiteral("Routing mode set to \"global\" (applies on next connect)")}}));
    EXPECT_EQ(engine->callCount(QStringLiteral("setRoutingMode")), 0);
}

TEST_F(RoutingModeProviders, AFailedSavePublishesLogsAndAppliesNothing) {
    folder.writeJson(kSettings, {{"routingMode", "direct"}});
    make();
    connect();
    ASSERT_EQ(test::await(container->future(routingModeProvider)), RoutingMode::direct);
    int heard = 0;
    // Listening starts after the stored mode has loaded, so the count does not include the initial
    // load and should stay at zero.
    auto subscription = container->listen(routingModeProvider, [&](const auto&, const auto&) { ++heard; });
    // Something that cannot be replaced where the temporary file goes, once the session note
    // saved on connect is written.
    drainSettingsWrites();
    ASSERT_TRUE(QDir(folder.path()).mkpath(kSettings + ".tmp/blocker"));

    // A failed save arrives as the file error itself, while a failed apply is wrapped in
    // RoutingModeApplyException. Callers can tell the two apart by type.
    EXPECT_THROW(test::await(set(RoutingMode::global)), JsonFileError);
    // A late notification would need a few turns of the event loop to arrive, so checking the
    // count at once would prove little.
    test::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(published(), RoutingMode::direct);
    EXPECT_TRUE(routingLines().empty());
    EXPECT_EQ(engine->callCount(QStringLiteral("setRoutingMode")), 0);
    EXPECT_EQ(settings().value("routingMode", ""), "direct");
}

TEST_F(RoutingModeProviders, EachApplyOutcomeWhileConnectedHasItsLine) {
    make();
    connect();
    ASSERT_EQ(test::await(container->future(routingModeProvider)), RoutingMode::rule);

    // Applied.
    test::await(set(RoutingMode::direct));
    // Comparing the full list checks both arguments and also that the core was asked exactly once.
    EXPECT_EQ(engine->callsOf(QStringLiteral("setRoutingMode")),
              (std::vector<test::ScriptedVpnEngine::Call>{{QStringLiteral("setRoutingMode"), {QStringLiteral("direct"), QStringLiteral("true")}}}));
    EXPECT_EQ(routingLines(), (std::vector<Line>{{LogLevel::info, QStringLiteral("Routing mode applied to core: \"direct\"")}}));

    // Failed: logged, thrown with the cause, and the mode stays saved and published.
    const EngineException cause(QStringLiteral("controller_unreachable"));
    engine->failNext(QStringLiteral("setRoutingMode"), cause);
    // Written out instead of using EXPECT_THROW because the exception's text and its cause are
    // both examined. The ADD_FAILURE line catches the case where nothing is thrown.
    try {
        test::await(set(RoutingMode::global));
        ADD_FAILURE() << "no failure";
    } catch (const RoutingModeApplyException& e) {
        EXPECT_EQ(std::string(e.what()), std::string("Routing mode apply failed: ") + cause.what());
        // The cause is kept as an exception pointer, so it has to be rethrown to find out its
        // type.
        EXPECT_THROW(std::rethrow_exception(e.cause()), EngineException);
    }
    EXPECT_EQ(published(), RoutingMode::global);
    EXPECT_EQ(settings().value("routingMode", ""), "global");
    EXPECT_EQ(routingLines().back(),
              (Line{LogLevel::warning, QStringLiteral("Routing mode apply FAILED (\"global\"): %1").arg(cause.what())}));

    // Superseded: the first change, overtaken while the engine held it, adds no line of its own.
    const auto before = routingLines().size();
    engine->hold(QStringLiteral("setRoutingMode"));
    auto first = set(RoutingMode::rule);
    // The first change must be waiting in the engine before the second starts, otherwise it would
    // not be overtaken.
    ASSERT_TRUE(test::spinUntil([&] { return engine->waiting(QStringLiteral("setRoutingMode")) == 1; }));
    auto second = set(RoutingMode::direct);
    // Saved and published; the controller has then been asked at once.
    ASSERT_TRUE(test::spinUntil([&] { return published() == std::optional(RoutingMode::direct); }));
    // Publishing comes just before the request to the controller. The pause lets that request
    // arrive while the first call is still held; an earlier release could let the first change
    // finish normally and log its own line.
    test::spinFor(std::chrono::milliseconds(20));
    engine->release(QStringLiteral("setRoutingMode"));
    // An overtaken change completes without throwing, since the newer mode replaced it and there
    // is no failure to report.
    test::await(std::move(first));
    test::await(std::move(second));
    EXPECT_EQ(published(), RoutingMode::direct);
    const auto lines = routingLines();
    EXPECT_EQ(std::vector<Line>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
              (std::vector<Line>{{LogLevel::info, QStringLiteral("Routing mode applied to core: \"direct\"")}}));
}

TEST_F(RoutingModeProviders, TheApplyStatusFollowsTheConnectionState) {
    make();
    EXPECT_EQ(container->read(routingModeApplyStatusProvider), RoutingModeApplyStatus::idle);
    connect();
    engine->hold(QStringLiteral("setRoutingMode"));
    auto applying = container->notifier(routingModeProvider)->set(RoutingMode::global);
    ASSERT_TRUE(test::spinUntil(
        [&] { return container->read(routingModeApplyStatusProvider) == RoutingModeApplyStatus::applying; }));
    // Armed while the call is already held, so the engine takes up the failure when the call is
    // released and not when it came in.
    engine->failNext(QStringLiteral("setRoutingMode"), EngineException(QStringLiteral("controller_unreachable")));
    engine->release(QStringLiteral("setRoutingMode"));
    EXPECT_THROW(test::await(std::move(applying)), RoutingModeApplyException);
    // The exception can reach the caller before the status provider has followed, so the status is
    // polled and not read once.
    ASSERT_TRUE(test::spinUntil(
        [&] { return container->read(routingModeApplyStatusProvider) == RoutingModeApplyStatus::failed; }));
}

} // namespace
} // namespace tarvel
