// The routing texts, the routing-mode change and the exclusion-save path over the real state graph
// (settings in a temporary folder, the scripted engine), reporting to a recording screen.

#include "data/exclusions/bypass_rules_notifier.h"
#include "data/session/connection_providers.h"
#include "data/exclusions/exclusion_providers.h"
#include "data/logs/log_notifier.h"
#include "data/session/routing_mode_providers.h"
#include "ui/routing/change_routing_mode.h"
#include "ui/routing/edit_exclusions.h"
#include "ui/routing/routing_mode_texts.h"
#include "vpn_engine/engine_exception.h"

#include "catalogues.h"
#include "provider_graph_fixture.h"

#include <QDir>
#include <gtest/gtest.h>

#include <stdexcept>

namespace tarvel {
namespace {

using test::english;
using test::russian;

// The no-break space looks like an ordinary one in source text, so it is spliced in by name.
// Expected Russian strings typed with a plain space would not compare equal.
const QString kNbsp(QChar(0x00A0));

/// A screen that records what an action shows on it; `shown` turns false when the user leaves.
class RecordingScreen final : public ActionContext {
public:
    // The catalogue is held by reference and not copied, so whatever is passed in must outlive the
    // screen.
    explicit RecordingScreen(const AppLocalizations& texts = english()) : m_texts(texts) {}

    [[nodiscard]] const AppLocalizations& localizations() const override { return m_texts; }
    [[nodiscard]] bool stillShown() const override { return shown; }
    void dismissToast() override { ++dismissed; }
    void showErrorToast(const QString& text) override { toasts.push_back(text); }

    // Tests flip this while an action is suspended. stillShown() reads it at the moment of the
    // call, so an action that asked too early would get the wrong answer.
    bool shown = true;
    // Counts the calls, whether or not a toast was up, so a test can tell an action that cleared
    // old messages from one that left them alone.
    int dismissed = 0;
    std::vector<QString> toasts;

private:
    const AppLocalizations& m_texts;
};

TEST(RoutingModeTexts, LabelsAndSummariesInBothLanguages) {
    const std::vector<std::tuple<RoutingMode, QString, QString>> labels = {
        {RoutingMode::rule, "Smart", "Умная"},
        {RoutingMode::global, "All traffic", "Весь трафик"},
        {RoutingMode::direct, "Direct", "Напрямую"},
    };
    for (const auto& [mode, en, ru] : labels) {
        EXPECT_EQ(routingModeLabel(english(), mode), en);
        EXPECT_EQ(routingModeLabel(russian(), mode), ru);
    }

    // Stands for the caller's own summary. It is expected back unchanged in both languages, which
    // shows that it is passed through and not looked up in a catalogue.
    const QString own = QStringLiteral("Sites that skip the VPN");
    struct Case {
        RoutingMode mode;
        RoutingModeApplyStatus status;
        QString en;
        QString ru;
    };
    const QString onlyEn = "These exceptions apply only in Smart mode.";
    const QString onlyRu = "Эти исключения действуют только в" + kNbsp + "режиме «Умная».";
    const QString unconfirmedRu = "Не" + kNbsp + "подтверждено";
    // The status is weighed before the mode. Global while idle gives the Smart-mode hint, but
    // global while applying gives "Unconfirmed", the same as the other modes get for a status that
    // is not idle.
    const std::vector<Case> cases = {
        {RoutingMode::rule, RoutingModeApplyStatus::idle, own, own},
        {RoutingMode::direct, RoutingModeApplyStatus::idle, own, own},
        {RoutingMode::global, RoutingModeApplyStatus::idle, onlyEn, onlyRu},
        {RoutingMode::rule, RoutingModeApplyStatus::failed, "Unconfirmed", unconfirmedRu},
        {RoutingMode::global, RoutingModeApplyStatus::applying, "Unconfirmed", unconfirmedRu},
        {RoutingMode::direct, RoutingModeApplyStatus::unconfirmed, "Unconfirmed", unconfirmedRu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(routingModeName(c.mode).toStdString() + " " + routingModeApplyStatusName(c.status).toStdString());
        EXPECT_EQ(ruleBypassSummary(english(), c.mode, c.status, own), c.en);
        EXPECT_EQ(ruleBypassSummary(russian(), c.mode, c.status, own), c.ru);
    }
}

class RoutingActions : public test::ProviderGraphTest {
protected:
    // The controller is awaited first so that it exists when the engine reports its state. The
    // recorded calls are cleared last, so later counts cover only what the test itself causes.
    void connect() {
        auto controller = test::await(container->future(connectionControllerProvider));
        engine->publishStatus(EngineStatus{EngineState::connected, std::nullopt});
        ASSERT_TRUE(test::spinUntil([&] { return container->read(isConnectedProvider); }));
        engine->clearCalls();
    }
    std::optional<RoutingMode> published() { return container->read(routingModeProvider).value(); }
    // A missing key reads as an empty string, so a test that expects a mode name fails plainly
    // instead of throwing.
    QString stored() { return QString::fromStdString(settings().value("routingMode", "")); }
    /// Something that cannot be replaced where the settings file's temporary copy goes.
    void blockSettingsSaves() {
        // Writes still under way must land before the blocker is in place, or they would fail
        // along with the save under test. The path then becomes a folder with something inside,
        // which a file cannot simply replace.
        drainSettingsWrites();
        ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("app_settings.json.tmp/blocker")));
    }

    std::shared_ptr<RecordingScreen> screen = std::make_shared<RecordingScreen>();
};

TEST_F(RoutingActions, AChangeWhileDisconnectedSavesAndPublishesWithoutTouchingTheCore) {
    make();
    // Waiting for the first load fixes the starting point at rule, so the later global can only
    // come from the change.
    ASSERT_EQ(test::await(container->future(routingModeProvider)), RoutingMode::rule);
    test::await(changeRoutingMode(screen, *container, RoutingMode::global));
    EXPECT_EQ(published(), RoutingMode::global);
    EXPECT_EQ(stored(), "global");
    EXPECT_EQ(engine->callCount(QStringLiteral("setRoutingMode")), 0);
    EXPECT_EQ(container->read(routingModeApplyStatusProvider), RoutingModeApplyStatus::idle);
    // The action clears an earlier message even when it succeeds and has nothing of its own to
    // show.
    EXPECT_EQ(screen->dismissed, 1);
    EXPECT_TRUE(screen->toasts.empty());
}

TEST_F(RoutingActions, NothingHappensWhileAChangeIsApplied) {
    make();
    connect();
    // The held call keeps the first change in the applying state for as long as the test needs.
    // Without it the change could finish before the second one is tried.
    engine->hold(QStringLiteral("setRoutingMode"));
    auto first = changeRoutingMode(screen, *container, RoutingMode::direct);
    ASSERT_TRUE(test::spinUntil(
        [&] { return container->read(routingModeApplyStatusProvider) == RoutingModeApplyStatus::applying; }));
    drainSettingsWrites();
    // This finishes while the first change is still held, so the second is dropped and not queued.
    // The file and the published mode stay at direct, and the dismiss count stays at 1 because a
    // dropped change does not touch the screen either.
    test::await(changeRoutingMode(screen, *container, RoutingMode::global));
    EXPECT_EQ(stored(), "direct");
    EXPECT_EQ(published(), RoutingMode::direct);
    EXPECT_EQ(screen->dismissed, 1);
    // The hold has to be lifted before the first change is awaited, since that change cannot
    // finish without the engine's answer.
    engine->release(QStringLiteral("setRoutingMode"));
    test::await(std::move(first));
    EXPECT_EQ(engine->callCount(QStringLiteral("setRoutingMode")), 1);
    EXPECT_TRUE(screen->toasts.empty());
}

TEST_F(RoutingActions, AFailedApplyOrSaveBecomesItsToastOnlyWhileTheScreenIsShown) {
    make();
    connect();
    ASSERT_TRUE(test::await(container->future(routingModeProvider)) == RoutingMode::rule);
    struct Case {
        const char* name;
        bool save;
        bool shown;
        const AppLocalizations& texts;
        std::vector<QString> toasts;
    };
    const QString n = kNbsp;
    // The save cases stand last because the blocker, once made, stays for the rest of the test. An
    // apply case after it would fail at the save and never reach the engine.
    const std::vector<Case> cases = {
        {"apply, English", false, true, english(), {"The routing mode could not be applied. Try again."}},
        {"apply, Russian", false, true, russian(),
         {"Не" + n + "удалось применить режим маршрутизации. Повторите попытку."}},
        {"apply, screen gone", false, false, english(), {}},
        {"save, English", true, true, english(), {"Couldn't save the routing mode. Try again."}},
        {"save, Russian", true, true, russian(), {"Не" + n + "удалось сохранить режим. Попробуйте ещё раз."}},
        {"save, screen gone", true, false, english(), {}},
    };
    bool blocked = false;
    // The request alternates between global and direct, so it differs from the one before: global,
    // direct, global for the three apply cases, then direct, global, direct for the saves.
    RoutingMode next = RoutingMode::global;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto on = std::make_shared<RecordingScreen>(c.texts);
        if (c.save && !blocked) {
            blockSettingsSaves();
            blocked = true;
        }
        // A failed save stops before the engine is asked, so a failure armed for a save case would
        // be left unused.
        if (!c.save) {
            engine->failNext(QStringLiteral("setRoutingMode"), EngineException(QStringLiteral("controller_unreachable")));
        }
        // The user leaves while the change is under way.
        engine->hold(QStringLiteral("setRoutingMode"));
        auto changing = changeRoutingMode(on, *container, next);
        // An apply case waits until the engine holds the call, which proves that the save has
        // passed. A save case has no such call to wait for and would run into the time limit here.
        if (!c.save) {
            ASSERT_TRUE(test::spinUntil([&] { return engine->waiting(QStringLiteral("setRoutingMode")) == 1; }));
        }
        // Set after the change has begun, so the outcome depends on the action asking the screen
        // again when the failure arrives.
        on->shown = c.shown;
        engine->release(QStringLiteral("setRoutingMode"));
        test::await(std::move(changing));
        EXPECT_EQ(on->toasts, c.toasts);
        if (!c.save) {
            // The mode stays saved and published after a failed apply.
            EXPECT_EQ(published(), next);
            ASSERT_TRUE(test::spinUntil(
                [&] { return container->read(routingModeApplyStatusProvider) == RoutingModeApplyStatus::failed; }));
        }
        next = next == RoutingMode::global ? RoutingMode::direct : RoutingMode::global;
    }
}

class ExclusionEdits : public test::ProviderGraphTest {
protected:
    std::shared_ptr<BypassRulesNotifier> rules() { return container->notifier(bypassRulesProvider); }
    // Level and message are joined into one string, as in "warning: text", so a single comparison
    // covers both. Lines of other categories are skipped and the store's order is kept.
    std::vector<QString> vpnLines() {
        std::vector<QString> lines;
        for (const auto& e : container->read(logStoreProvider)) {
            if (e.category == QStringLiteral("vpn")) {
                lines.push_back(logLevelName(e.level) + QStringLiteral(": ") + e.message);
            }
        }
        return lines;
    }
    /// The rules file cannot be replaced from now on.
    void breakTheStore() {
        ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("bypass_rules.json.tmp/blocker")));
    }
    // Gives a function that starts the edit, not a running task, so the edit begins inside
    // editExclusions, where its failure can be caught. The value is captured by copy because the
    // function is called after addRule has returned.
    std::function<QCoro::Task<int>()> addRule(const QString& value) {
        return [this, value] { return rules()->addAll({BypassRule{BypassKind::domainSuffix, value, true, std::nullopt}}); };
    }
};

TEST_F(ExclusionEdits, ASuccessfulEditGivesItsResult) {
    make();
    (void)test::await(container->future(bypassRulesProvider));
    auto screen = std::make_shared<RecordingScreen>();
    // The result is the number of rules added. Adding the same suffix again gives 0, which is
    // still a success and differs from the empty optional that reports a failed save.
    EXPECT_EQ(test::await(editExclusions<int>(screen, *container, addRule("a.example"))), std::optional<int>(1));
    EXPECT_EQ(test::await(editExclusions<int>(screen, *container, addRule("a.example"))), std::optional<int>(0));
    // An edit without a result still has to report success, so the void form also returns
    // something that can be tested for a value.
    const auto cleared = test::await(editExclusions<void>(screen, *container, [this] { return rules()->clear(); }));
    EXPECT_TRUE(cleared.has_value());
    EXPECT_EQ(screen->dismissed, 3);
    EXPECT_TRUE(screen->toasts.empty());
    EXPECT_TRUE(vpnLines().empty());
}

TEST_F(ExclusionEdits, AFailedSaveIsLoggedAndShownOnlyWhileTheScreenIsShown) {
    make();
    (void)test::await(container->future(bypassRulesProvider));
    breakTheStore();
    const QString toastRu = "Не" + kNbsp + "удалось сохранить изменения. Попробуйте ещё раз.";

    // As a toast.
    auto screen = std::make_shared<RecordingScreen>(russian());
    EXPECT_EQ(test::await(editExclusions<int>(screen, *container, addRule("a.example"))), std::nullopt);
    EXPECT_EQ(screen->toasts, std::vector<QString>{toastRu});
    EXPECT_EQ(screen->dismissed, 1);
    // Asserted, not just expected, because the next line indexes the first entry and must not run
    // on an empty list.
    ASSERT_EQ(vpnLines().size(), 1u);
    EXPECT_TRUE(vpnLines()[0].startsWith("warning: Saving exclusions failed: ")) << vpnLines()[0].toStdString();

    // Inline in a dialog: the text goes to the dialog, the screen's messages are left alone.
    auto dialog = std::make_shared<RecordingScreen>();
    std::vector<QString> inline_;
    // With a callback given, the failure text goes there. The callback holds inline_ by reference,
    // which is sound because the edit is awaited before inline_ goes out of scope.
    EXPECT_EQ(test::await(editExclusions<int>(dialog, *container, addRule("b.example"),
                                              [&](const QString& text) { inline_.push_back(text); })),
              std::nullopt);
    EXPECT_EQ(inline_, std::vector<QString>{"Could not save changes. Try again."});
    EXPECT_TRUE(dialog->toasts.empty());
    // The inline form leaves the dismiss count at 0, unlike the toast form above, which cleared
    // the screen once.
    EXPECT_EQ(dialog->dismissed, 0);
    EXPECT_EQ(vpnLines().size(), 2u);

    // Closed before the save failed: nothing logged, nothing shown.
    auto closed = std::make_shared<RecordingScreen>();
    closed->shown = false;
    // The text from the dialog case is removed so that the emptiness checked below speaks for this
    // edit alone.
    inline_.clear();
    EXPECT_EQ(test::await(editExclusions<int>(closed, *container, addRule("c.example"),
                                              [&](const QString& text) { inline_.push_back(text); })),
              std::nullopt);
    EXPECT_TRUE(inline_.empty());
    EXPECT_TRUE(closed->toasts.empty());
    EXPECT_EQ(vpnLines().size(), 2u);
}

TEST_F(ExclusionEdits, OtherFailuresReachTheCaller) {
    make();
    auto screen = std::make_shared<RecordingScreen>();
    // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
    // exception is therefore kept in the task and comes out when the task is awaited, not when the
    // function is called.
    std::function<QCoro::Task<int>()> failing = []() -> QCoro::Task<int> {
        throw std::logic_error("not a save");
        co_return 0;
    };
    // Only a failed save is turned into a message. A logic_error passes through unchanged, with no
    // toast and no log line to hide it.
    EXPECT_THROW((void)test::await(editExclusions<int>(screen, *container, failing)), std::logic_error);
    EXPECT_TRUE(screen->toasts.empty());
    EXPECT_TRUE(vpnLines().empty());
}

} // namespace
} // namespace tarvel
