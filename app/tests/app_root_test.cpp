/*
 * Runs the real root with its QML over a temporary store and a scripted engine, and checks which
 * surface the user meets and what closing, quitting or destroying the root does. Files written
 * before start() become the subscription list, the list's state picks the surface, and a test
 * waits until a named item appears in the tree. Later changes come from clicks, from the state
 * container or from the files followed by a new read. Stored files and an incubation controller
 * have to be in place before start(), because the root begins to load there.
 */
#include "app_test_support/fake_tray_service.h"
#include "app_test_support/not_installed_helper_service.h"
#include "app_test_support/profile_builder.h"
#include "app_test_support/store_test_files.h"
#include "core_test_support/subscription_http_responder.h"
#include "data/notify/app_message_host.h"
#include "data/application/base_providers.h"
#include "data/navigation/nav_selection_notifier.h"
#include "subscription/subscription_repository.h"
#include "ui/shell/shell_model.h"
#include "data/application/directory_providers.h"
#include "data/session/engine_providers.h"
#include "data/subscriptions/subscription_providers.h"
#include "i18n/text_catalogue.h"
#include "lifecycle/app_exit.h"
#include "subscription/subscription_profile.h"
#include "test_support/async.h"
#include "ui/launch/root_surface.h"
#include "service/helper_service.h"
#include "ui/root/app_root.h"
#include "ui/root/root_model.h"
#include "ui/root/root_tray.h"
#include "ui/root/sliced_incubation.h"
#include "ui_test_support/qml_scene.h"
#include "ui_test_support/window_input.h"
#include "engine_test_support/scripted_vpn_engine.h"

#include <QBasicTimer>
#include <QFile>
#include <QQmlIncubationController>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <memory>

namespace tarvel {
namespace {

using state::AsyncValue;
using test::spinUntil;
using test::turnUntil;

// One string serves as id, name and last part of the address, so profiles made from different
// strings differ in all three.
SubscriptionProfile profile(const char* id) {
    return test::ProfileBuilder(QString::fromLatin1(id))
        .name(QString::fromLatin1(id))
        .url(QStringLiteral("https://provider.example/") + QString::fromLatin1(id));
}

TEST(RootSurfaceFor, ChoosesTheFirstScreenFromTheListState) {
    const auto failure = std::make_exception_ptr(std::runtime_error("unreadable"));
    const QList<SubscriptionProfile> one{profile("a")};
    struct Case {
        const char* what;
        AsyncValue<QList<SubscriptionProfile>> state;
        RootSurface surface;
    };
    // The last rows carry an earlier list along. An error over it still gives unreadable, so old
    // data does not hide a failed read, while a reload over it keeps the shell, so a refresh does
    // not fall back to the loading surface.
    const Case cases[] = {
        {"loading", AsyncValue<QList<SubscriptionProfile>>::loading(), RootSurface::loading},
        {"empty list", AsyncValue<QList<SubscriptionProfile>>::data({}), RootSurface::welcome},
        {"one profile", AsyncValue<QList<SubscriptionProfile>>::data(one), RootSurface::shell},
        {"error", AsyncValue<QList<SubscriptionProfile>>::failure(failure), RootSurface::unreadable},
        {"error after a list", AsyncValue<QList<SubscriptionProfile>>::data(one).failed(failure),
         RootSurface::unreadable},
        {"reloading a list", AsyncValue<QList<SubscriptionProfile>>::data(one).reloading(), RootSurface::shell},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rootSurfaceFor(c.state), c.surface) << c.what;
    }
    EXPECT_EQ(toString(RootSurface::unreadable), "RootSurface.unreadable");
}

// The real root in an offscreen window over a temporary support folder and a scripted engine.
class AppRootTest : public ::testing::Test {
protected:
    // The root goes first, then the loop runs for 10 ms so that work it left queued finishes while
    // the scene, the folder and the engine still exist. The members are destroyed after this body.
    ~AppRootTest() override {
        root.reset();
        test::spinFor(std::chrono::milliseconds(10));
    }

    // Builds the root with the temporary folder and the scripted engine in place of the real ones,
    // followed by the test's own overrides. A QML load failure is reported with its errors but
    // does not stop the test here, since a fatal assertion cannot be used in a function that
    // returns a value.
    AppRoot& start(std::vector<state::Override> extra = {}) {
        VpnAppOptions options;
        options.starters = {};
        // The override gets a pointer to the engine interface, while the fixture keeps the
        // scripted type for holding a connect and counting calls.
        std::shared_ptr<VpnEngine> given = engine;
        std::vector<state::Override> overrides{appSupportDirProvider.overrideWithValue(folder.path()),
                                               engineProvider.overrideWithValue(given)};
        for (auto& o : extra) {
            overrides.push_back(std::move(o));
        }
        root = std::make_unique<AppRoot>(scene.engine(), scene.window(), std::move(overrides), options);
        EXPECT_NE(root->item(), nullptr) << root->errors().toStdString();
        return *root;
    }

    // Null before start(), after the root is reset, when its QML failed to load, or while the item
    // is not made yet, so it can be polled at any time. It finds hidden items too: a result means
    // made, not shown.
    [[nodiscard]] QQuickItem* find(const QString& name) const {
        return root && root->item() ? root->item()->findChild<QQuickItem*>(name) : nullptr;
    }
    [[nodiscard]] QString surface() const { return root->root().surfaceName(); }

    void writeProfiles(const QList<SubscriptionProfile>& profiles) const {
        Json list = Json::array();
        for (const auto& p : profiles) {
            list.push_back(p.toJson());
        }
        folder.writeJson(QStringLiteral("subscriptions.json"), list);
    }
    // The main file and the backup are both spoiled, so neither holds a list to fall back on.
    void spoilProfiles() const {
        folder.write(QStringLiteral("subscriptions.json"), "{not json");
        folder.write(QStringLiteral("subscriptions.bak.json"), "{not json");
    }

    test::QmlScene scene{QSize(1000, 600)};
    test::StoreFolder folder;
    std::shared_ptr<test::ScriptedVpnEngine> engine = std::make_shared<test::ScriptedVpnEngine>();
    // Declared last and so destroyed first, ahead of the engine, folder and scene it was built on.
    std::unique_ptr<AppRoot> root;
};

TEST_F(AppRootTest, NoStoredSubscriptionShowsTheWelcomeScreen) {
    start();
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("wizard-subscription")) != nullptr; }));
    EXPECT_EQ(surface(), "welcome");
    auto* heading = find(QStringLiteral("welcome-heading"));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->property("text").toString(), "Welcome");
}

// The whole root goes while a connect is under way (a quit waits for the connect; a root's owner
// may not): waiting for the engine, or with the protection sheet of a host with the helper
// service open. What the connect does after its wait finds no graph and writes to none.
TEST_F(AppRootTest, ARootDestroyedMidConnectIsLeftAlone) {
    // Both cases run in one fixture: the scene and the folder are shared, while the root and the
    // engine are made anew for each.
    for (const bool sheet : {false, true}) {
        SCOPED_TRACE(sheet ? "the protection sheet open" : "waiting for the engine");
        SubscriptionProfile one = profile("a");
        // The stored body gives the connect one proxy and one rule to work with. The proxy points
        // at this machine, so no outside host is involved.
        one.rawYaml = QStringLiteral("proxies:\n  - {name: Amsterdam, type: ss, server: 127.0.0.1, port: 1, "
                                     "cipher: aes-128-gcm, password: x}\nrules:\n  - MATCH,Amsterdam\n");
        writeProfiles({one});
        std::vector<state::Override> extra;
        if (sheet) {
            extra.push_back(helperServiceProvider.overrideWithValue(std::shared_ptr<HelperService>(std::make_shared<test::NotInstalledHelperService>())));
        }
        start(std::move(extra));
        ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("home-power-button")) != nullptr; }));
        scene.settle();
        // Held before the click, so the engine's connect cannot finish before the root is
        // destroyed.
        engine->holdConnect();
        scene.click(find(QStringLiteral("home-power-button")));
        if (sheet) {
            // The sheet comes before the engine is asked, so this case waits for the dialog to be
            // open, and the other one for the connect call itself.
            ASSERT_TRUE(spinUntil([&] {
                QObject* dialog = scene.object(QStringLiteral("protection-dialog"));
                return dialog && dialog->property("opened").toBool();
            }));
        } else {
            ASSERT_TRUE(spinUntil([&] { return engine->callCount(QStringLiteral("connect")) == 1; }));
        }
        // The order is the point of the test: the root goes first, then the connect is let go, and
        // 100 ms of the loop give its continuation time to run without a graph.
        root.reset();
        engine->releaseConnect();
        test::spinFor(std::chrono::milliseconds(100));
        // With the sheet open the engine was never reached, and the root's end must not let the
        // call through: 0. In the other case the call made before the reset stays the single one:
        // 1.
        EXPECT_EQ(engine->callCount(QStringLiteral("connect")), sheet ? 0 : 1);
        // A fresh engine starts its count at 0. The first case leaves 1 behind, which would fail
        // the second.
        engine = std::make_shared<test::ScriptedVpnEngine>();
    }
}

TEST_F(AppRootTest, AStoredSubscriptionShowsTheShell) {
    writeProfiles({profile("a")});
    start();
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("app-shell")) != nullptr; }));
    // Absent from the tree, not just hidden.
    EXPECT_EQ(find(QStringLiteral("wizard-subscription")), nullptr);
    // Offscreen there is no system tray: no tray, so the window's close stays the exit.
    EXPECT_EQ(root->tray(), nullptr);
    // The tray's icons are the application's own assets.
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/assets/brand/tray_icon.png")));
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/assets/brand/tray_icon_idle.png")));
}

// The welcome screen's import against a loopback provider: storing the first subscription
// replaces it with the shell, opened on home with that subscription selected.
TEST_F(AppRootTest, TheFirstSubscriptionOpensTheShellOnHomeAndRemovingTheLastBringsTheWelcomeBack) {
    test::SubscriptionHttpResponder provider([](const QByteArray&) {
        return test::SubscriptionHttpResponder::answer(
            200, "proxies:\n  - {name: a, type: ss, server: 127.0.0.1, port: 1}\nrules:\n  - MATCH,a\n");
    });
    start();
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("wizard-sub-field")) != nullptr; }));
    // Moved off home on purpose. Without this, the index 0 checked at the end could be the
    // starting value and would not show that the import opens home.
    root->container().notifier(navSelectionProvider)->setState(NavId::settings);
    scene.type(find(QStringLiteral("wizard-sub-field")), provider.url());
    scene.click(find(QStringLiteral("wizard-sub-continue")));

    // The shell is built behind the welcome screen, which stays shown until the shell is ready.
    auto shown = [&](const char* name) {
        QQuickItem* item = find(QString::fromLatin1(name));
        return item && item->isVisible();
    };
    // Counts the turns in which neither surface is visible. One blank turn between welcome and
    // shell makes it 1 and fails the test, even if the shell shows right after.
    int turnsWithoutASurface = 0;
    ASSERT_TRUE(spinUntil([&] {
        turnsWithoutASurface += !shown("wizard-subscription") && !shown("app-shell");
        return shown("app-shell");
    }));
    EXPECT_EQ(turnsWithoutASurface, 0);
    EXPECT_FALSE(shown("wizard-subscription"));
    auto repository = root->container().read(subscriptionRepositoryProvider);
    const QList<SubscriptionProfile> stored = test::await(repository->getAll());
    ASSERT_EQ(stored.size(), 1);
    // The selection may settle later than the stored list, so it is polled until it names the new
    // profile.
    ASSERT_TRUE(spinUntil([&] {
        return test::await(root->container().future(selectedProfileIdProvider)) == stored.front().id;
    }));
    auto* shell = find(QStringLiteral("app-shell"))->property("shellModel").value<ShellModel*>();
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->selectedIndex(), 0);

    // Removed through the repository, not through a control: the root has to follow the list
    // whoever changes it.
    test::await(repository->remove(stored.front().id));
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("wizard-subscription")) != nullptr; }));
    EXPECT_EQ(surface(), "welcome");
}

// Makes views in slices as the application's controller does, but only once released: a test
// finds the shell's controls before any destination behind it is made, however slowly the state
// it waits for arrives on a loaded machine.
class HeldIncubation final : public QObject, public QQmlIncubationController {
public:
    explicit HeldIncubation(QObject* parent) : QObject(parent) {}
    // Calls the hook itself with the present count. Objects already waiting cause no further
    // change of the count, so setting the flag alone would leave the timer stopped.
    void release() {
        m_released = true;
        incubatingObjectCountChanged(incubatingObjectCount());
    }

protected:
    // The engine calls this when the number of unfinished objects changes. Until the release it
    // does nothing, so asynchronous views stay unmade; afterwards it starts the timer, unless one
    // is already running.
    void incubatingObjectCountChanged(int count) override {
        if (m_released && count > 0 && !m_timer.isActive()) {
            // A zero interval fires once per turn of the event loop, so input is handled between
            // slices.
            m_timer.start(0, this);
        }
    }
    // Works for up to 2 ms a turn and stops once nothing is left. Objects that come later change
    // the count, which starts the timer again.
    void timerEvent(QTimerEvent*) override {
        incubateFor(2);
        if (incubatingObjectCount() == 0) {
            m_timer.stop();
        }
    }

private:
    bool m_released = false;
    QBasicTimer m_timer;
};

// The destinations not shown are made in slices after the shell's first frame: one chosen
// meanwhile, by a tap or from the keyboard, is the one shown, and the slices that follow leave it.
struct ChosenWhileMade {
    // Becomes the last part of the test's name, so it has to be letters, digits or underscores.
    const char* name;
    // Object name of the rail item that makes the choice.
    const char* control;
    // True focuses the item and presses Return, false taps it.
    bool keyboard;
    NavId destination;
    // The destination item that must be visible from the choice to the end.
    const char* shows;
    // A destination that has to get made in the later slices and yet stay hidden.
    const char* other;
};
const ChosenWhileMade kChosenWhileMade[] = {
    {"TapOnSettings", "rail-nav-settings", false, NavId::settings, "destination-settings", "destination-subscriptions"},
    {"ReturnOnSubscriptions", "rail-nav-subscriptions", true, NavId::subscriptions, "destination-subscriptions",
     "destination-settings"},
};

class ShellMadeInSlices : public AppRootTest, public ::testing::WithParamInterface<ChosenWhileMade> {};

TEST_P(ShellMadeInSlices, ADestinationChosenWhileTheOthersAreStillBeingMadeStaysChosen) {
    const ChosenWhileMade& c = GetParam();
    // The engine does not own its controller, so the window does. It is set before start(), so the
    // root's views wait for it from the beginning.
    auto* slicer = new HeldIncubation(&scene.window());
    scene.engine().setIncubationController(slicer);
    // Through the window: the rail's items are a repeater's.
    const auto item = [&](const char* name) {
        return qobject_cast<QQuickItem*>(test::findInWindow(scene.window(), QString::fromLatin1(name)));
    };
    const auto shown = [&](const char* name) {
        QQuickItem* found = item(name);
        return found && found->isVisible();
    };
    writeProfiles({test::ProfileBuilder(QStringLiteral("a")).name(QStringLiteral("Home")).build()});
    start();
    QQuickItem* control = nullptr;
    ASSERT_TRUE(turnUntil([&] {
        // Taken once the shell is visible, so the press lands on a control the user could see.
        control = shown("app-shell") ? item(c.control) : nullptr;
        return control != nullptr;
    }));
    // Guards the test's own premise: with nothing left to make, or with the chosen destination
    // already there, the choice would not fall in the middle of the build and the rest would prove
    // nothing.
    ASSERT_GT(slicer->incubatingObjectCount(), 0) << "the destinations were made before the shell showed";
    ASSERT_EQ(item(c.shows), nullptr);
    if (c.keyboard) {
        control->forceActiveFocus(Qt::TabFocusReason);
        test::pressKey(scene.window(), Qt::Key_Return, Qt::NoModifier, test::Settle::byTheLoop);
    } else {
        test::clickItem(scene.window(), *control, std::nullopt, test::Settle::byTheLoop);
    }
    // The chosen one is made at once; the others are still waiting for their slices.
    ASSERT_GT(slicer->incubatingObjectCount(), 0);
    // Released after the choice, so the remaining destinations are made behind one that is already
    // chosen.
    slicer->release();
    ASSERT_TRUE(turnUntil([&] { return shown(c.shows) && !shown("destination-home"); }));
    // The rest of the build: the choice holds on every turn.
    int lost = 0;
    // The visibility is looked at before the end condition, so the turn in which the last object
    // finishes is counted too. A choice lost for a single turn and then restored still fails.
    ASSERT_TRUE(turnUntil([&] {
        lost += !shown(c.shows) || shown("destination-home");
        return slicer->incubatingObjectCount() == 0 && item(c.other) != nullptr;
    }));
    // Leaves time for a late switch after the last slice, which the checks below would then see.
    test::spinFor(std::chrono::milliseconds(30));
    EXPECT_EQ(lost, 0);
    EXPECT_TRUE(shown(c.shows));
    EXPECT_FALSE(shown(c.other));
    EXPECT_FALSE(shown("destination-home"));
    EXPECT_EQ(root->container().read(navSelectionProvider), c.destination);
}

// Uses the case's name in place of its index, so a failure reads TapOnSettings and not 0.
INSTANTIATE_TEST_SUITE_P(Choices, ShellMadeInSlices, ::testing::ValuesIn(kChosenWhileMade),
                         [](const auto& info) { return std::string(info.param.name); });

// Behind the welcome screen the shell is made whole, its destinations with it, before it shows:
// a first press on it never meets one half made.
TEST_F(AppRootTest, TheShellBuiltBehindTheWelcomeScreenShowsWithItsDestinationsMade) {
    // The application's own controller this time, with slices of 2 ms and no holding back.
    auto* slicer = new SlicedIncubationController(std::chrono::milliseconds(2), &scene.window());
    scene.engine().setIncubationController(slicer);
    test::SubscriptionHttpResponder provider([](const QByteArray&) {
        return test::SubscriptionHttpResponder::answer(
            200, "proxies:\n  - {name: a, type: ss, server: 127.0.0.1, port: 1}\nrules:\n  - MATCH,a\n");
    });
    start();
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("wizard-sub-field")) != nullptr; }));
    scene.type(find(QStringLiteral("wizard-sub-field")), provider.url());
    scene.click(find(QStringLiteral("wizard-sub-continue")));
    // Read after the click, so slices already spent on the welcome screen do not count as the
    // shell's.
    const int slicesBefore = slicer->slices();
    const auto shellShown = [&] {
        QQuickItem* shell = find(QStringLiteral("app-shell"));
        return shell && shell->isVisible();
    };
    ASSERT_TRUE(turnUntil(shellShown));
    EXPECT_GT(slicer->slices(), slicesBefore) << "the shell was made in slices";
    // Checked without another wait: the destinations have to exist at the moment the shell is
    // first seen.
    EXPECT_NE(find(QStringLiteral("destination-subscriptions")), nullptr);
    EXPECT_NE(find(QStringLiteral("destination-settings")), nullptr);
    EXPECT_EQ(slicer->incubatingObjectCount(), 0);
}

TEST_F(AppRootTest, AnUnreadableListShowsItsScreenAndRetryReadsTheFileAgain) {
    spoilProfiles();
    start();
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("profiles-unreadable-retry")) != nullptr; }));
    EXPECT_EQ(surface(), "unreadable");

    // Retry while the file is still damaged: the same screen; nothing was deleted or written.
    scene.click(find(QStringLiteral("profiles-unreadable-retry")));
    // The surface reads unreadable from before the click, so an immediate check would pass without
    // a retry. The pause lets the new read run first.
    test::spinFor(std::chrono::milliseconds(50));
    ASSERT_TRUE(spinUntil([&] { return surface() == "unreadable"; }));
    EXPECT_EQ(folder.read(QStringLiteral("subscriptions.json")), "{not json");

    // Mended on disk: Retry reads it again and the shell shows.
    writeProfiles({profile("a")});
    scene.click(find(QStringLiteral("profiles-unreadable-retry")));
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("app-shell")) != nullptr; }));
}

TEST_F(AppRootTest, AReadErrorShowsTheUnreadableScreenEvenAfterAListWasShown) {
    writeProfiles({profile("a")});
    start();
    ASSERT_TRUE(spinUntil([&] { return surface() == "shell"; }));
    spoilProfiles();
    // The running root already holds the list, so spoiling the files changes nothing until the
    // repository is made again and reads them.
    root->container().invalidate(subscriptionRepositoryProvider);
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("profiles-unreadable")) != nullptr; }));
}

TEST_F(AppRootTest, TextsFollowTheStoredLanguage) {
    folder.writeJson(QStringLiteral("app_settings.json"), Json{{"locale", "ru"}});
    start();
    // Waits for the text and not just the item, since the heading may exist before the stored
    // language is applied.
    ASSERT_TRUE(spinUntil([&] {
        auto* heading = find(QStringLiteral("welcome-heading"));
        return heading && heading->property("text").toString() == QString::fromUtf8("Добро пожаловать");
    }));
    EXPECT_EQ(root->app().locale(), "ru");
}

TEST_F(AppRootTest, TheMessageAreaShowsNotifyMessagesAsPlainText) {
    start();
    ASSERT_TRUE(scaffoldMessengerKey().isBound());
    EXPECT_TRUE(scaffoldMessengerKey().show(QStringLiteral("<b>Connected</b>")));
    ASSERT_TRUE(spinUntil([&] {
        auto* text = find(QStringLiteral("app-toast-text"));
        return text && text->property("text").toString() == "<b>Connected</b>";
    }));
    // The text property keeps its tags in any format, so the format is checked as well: this is
    // what shows that they are drawn as typed.
    EXPECT_EQ(find(QStringLiteral("app-toast-text"))->property("textFormat").toInt(), 0 /* Text.PlainText */);
}

TEST_F(AppRootTest, WithoutATrayClosingTheWindowRunsTheApplicationsExit) {
    // The exit state belongs to the process and not to the root, so it is reset before and after,
    // or one test's exit would carry into the next.
    resetAppExitForTests();
    int quits = 0;
    // Replaces the real quit, which would end the test program, with a counter. The hook refers to
    // a local variable, so it is cleared before the test returns.
    setAppQuitForTests([&quits] { ++quits; });
    // Starts from the host's real capabilities and turns off the tray alone, so the result does
    // not depend on the machine having one.
    PlatformCapabilities noTray = hostPlatformCapabilities();
    noTray.supportsTray = false;
    start({platformCapabilitiesProvider.overrideWithValue(noTray)});
    scene.window().close();
    ASSERT_TRUE(spinUntil([&] { return quits == 1; }, std::chrono::seconds(60)));
    EXPECT_TRUE(appExitRequested());
    // The window stays until the exit ends the application.
    EXPECT_TRUE(scene.window().isVisible());
    setAppQuitForTests({});
    resetAppExitForTests();
}

// The root's tray over the real window: closing hides the window, the menu follows the session
// and the language, and Quit ends through the exit flow.
TEST_F(AppRootTest, WithATrayClosingHidesTheWindowAndQuitEndsTheApplication) {
    resetAppExitForTests();
    int quits = 0;
    setAppQuitForTests([&quits] { ++quits; });
    auto tray = std::make_shared<FakeTrayService>();
    std::shared_ptr<TrayService> given = tray;
    start({trayServiceProvider.overrideWithValue(given)});
    // The tray is filled in after start() returns, so both the menu and the brand's name in the
    // tooltip are waited for.
    ASSERT_TRUE(spinUntil([&] { return !tray->menu.empty() && tray->toolTip == root->container().read(brandConfigProvider).name; }));
    EXPECT_EQ(tray->iconAsset, "assets/brand/tray_icon_idle.png");
    // Needed before the close: until the tray reports that closing hides, a close could still be
    // taken as an exit.
    ASSERT_TRUE(spinUntil([&] { return root->tray() && root->tray()->closeHides(); }));

    scene.window().close();
    ASSERT_TRUE(spinUntil([&] { return !scene.window().isVisible(); }));
    // Gives an exit started by mistake time to show up in the counter.
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(appExitRequested());

    tray->click(QStringLiteral("show"));
    ASSERT_TRUE(spinUntil([&] { return scene.window().isVisible(); }));

    tray->click(QStringLiteral("quit"));
    ASSERT_TRUE(spinUntil([&] { return quits == 1; }, std::chrono::seconds(60)));
    EXPECT_TRUE(appExitRequested());
    setAppQuitForTests({});
    resetAppExitForTests();
}

} // namespace
} // namespace tarvel
