// The routing views offscreen over the real state graph (settings in a temporary folder, the
// scripted engine): what the user sees and what a tap does.

#include "data/session/connection_providers.h"
#include "data/settings/locale_notifier.h"
#include "data/session/routing_mode_providers.h"
#include "qml/theme.h"
#include "ui/root/app_root.h"
#include "ui/routing/routing_mode_view_model.h"
#include "vpn_engine/engine_exception.h"

#include "provider_graph_fixture.h"
#include "ui_test_support/qml_scene.h"

#include <QAccessible>
#include <QDir>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace tarvel {
namespace {

using test::QmlScene;

/// A document that shows one routing view, on the screen "screen", once it is given the view
/// model "vm".
QByteArray sceneWith(const char* view) {
    // The Loader stays inactive until vm is set, so the view is created with its model already
    // there. MessageArea sits beside "screen" and not inside it, which keeps toasts possible after
    // the screen item is deleted. The view spans 20 to 580 of the 600 pixel wide window.
    return QByteArray("import QtQuick\nimport Tarvel.Ui\nimport \"file://") + TARVEL_SOURCE_DIR + "/app/src/ui/routing\"\n" +
           "Item {\n  id: root\n  property var vm: null\n  Item {\n    objectName: \"screen\"\n    anchors.fill: parent\n" +
           "    Loader {\n      active: root.vm !== null\n      sourceComponent: " + view +
           " { objectName: \"view\"; x: 20; y: 20; width: 560; model: root.vm }\n    }\n  }\n  MessageArea {}\n}\n";
}

// Order matters in these tests: the settings file is prepared first, show() then builds the graph
// and the view, and loaded() waits for the stored mode. A test that shows a second view must first
// tear down the scene's root and the container.
class RoutingScene : public test::ProviderGraphTest {
protected:
    /// The graph (with `extra`), its view model and `view` loaded over it.
    QQuickItem* show(const char* view, std::vector<state::Override> extra = {}) {
        make(std::move(extra));
        QQuickItem* root = scene.loadQml(sceneWith(view));
        EXPECT_NE(root, nullptr) << scene.lastErrors().toStdString();
        if (root) {
            // The scene keeps the view model and hands back a plain pointer to it. The model is
            // tied to the "screen" item, so deleting that item stands for the user leaving.
            model = scene.own(std::make_unique<RoutingModeViewModel>(*container, scene.item("screen")));
            // Setting the property is what activates the Loader, so the view appears here and not
            // when the document loads.
            root->setProperty("vm", QVariant::fromValue<QObject*>(model));
        }
        return root;
    }
    // Has to run before the graph reads its settings, because the stored mode is loaded from this
    // file once the provider is first used.
    void storedMode(const char* mode) { folder.writeJson(QStringLiteral("app_settings.json"), Json{{"routingMode", mode}}); }
    /// Waits for the stored mode and lets the views follow.
    void loaded() {
        (void)test::await(container->future(routingModeProvider));
        scene.settle();
    }
    void connect() {
        (void)test::await(container->future(connectionControllerProvider));
        engine->publishStatus(EngineStatus{EngineState::connected, std::nullopt});
        ASSERT_TRUE(test::spinUntil([&] { return container->read(isConnectedProvider); }));
        engine->clearCalls();
    }
    void waitForStatus(RoutingModeApplyStatus status) {
        // A failed assertion in a helper leaves the helper and not the test, so the steps after a
        // timeout still run and may fail as well.
        ASSERT_TRUE(test::spinUntil([&] { return container->read(routingModeApplyStatusProvider) == status; }));
        scene.settle();
    }
    // Looks the segment up without a null check, so the control must already be loaded. shown()
    // below accepts a missing item and answers false.
    [[nodiscard]] bool selected(const char* option) { return scene.item(option)->property("selected").toBool(); }
    [[nodiscard]] QString stored() { return QString::fromStdString(settings().value("routingMode", "")); }
    [[nodiscard]] bool shown(const char* name) {
        QQuickItem* item = scene.item(name);
        // Visibility alone is not enough, since an item can count as visible while it has no width
        // and draws nothing.
        return item && item->isVisible() && item->width() > 0;
    }
    [[nodiscard]] QString text(const char* name) { return scene.item(name)->property("text").toString(); }
    /// The floating message on screen, or none.
    [[nodiscard]] std::optional<QString> toast() {
        // Settling first lets a toast that was just requested be built. The text item is looked up
        // by name, and its absence means that no toast is up.
        scene.settle();
        QQuickItem* shownText = scene.item("app-toast-text");
        return shownText ? std::optional(shownText->property("text").toString()) : std::nullopt;
    }
    [[nodiscard]] QColor theme(const char* map, const char* role) {
        Theme* t = Theme::of(scene.engine());
        const QString which(map);
        // A map name other than the three listed falls through to the colour scheme. A mistyped
        // role gives an invalid colour and not an error.
        const QVariantMap m = which == "brand" ? t->brand() : which == "surfaces" ? t->surfaces() : which == "conn" ? t->conn() : t->scheme();
        return m.value(role).value<QColor>();
    }
    /// The selected segment's fill: the accent at 0.24 over the card (the built-in dark theme).
    [[nodiscard]] QColor selectedFill(const QColor& accent) {
        const QColor card = theme("surfaces", "card");
        // Blends one channel: a card value of 0.1 with an accent of 0.9 gives 0.1 * 0.76 + 0.9 *
        // 0.24 = 0.292.
        const auto mix = [](double a, double b) { return a * 0.76 + b * 0.24; };
        return QColor::fromRgbF(mix(card.redF(), accent.redF()), mix(card.greenF(), accent.greenF()),
                                mix(card.blueF(), accent.blueF()));
    }
    /// A pixel of the segment's fill, clear of its label and border.
    [[nodiscard]] QColor fillOf(const char* option) {
        // The selection's colour eases in over 160 ms.
        scene.stepAnimations(200);
        QQuickItem* segment = scene.item(option);
        // Samples 6 pixels from the left edge at half height. The point is mapped to the scene
        // because pixel() reads from the whole window and not from the segment.
        return scene.pixel(segment->mapToScene(QPointF(6, segment->height() / 2)));
    }

    // As a member of the derived fixture, the scene is destroyed before the base fixture's
    // members, so the views and their model go before the graph they read from.
    QmlScene scene{QSize(600, 200)};
    // Does not own the view model. It is set back to null whenever a test tears the scene down, so
    // that no stale pointer is left.
    RoutingModeViewModel* model = nullptr;
};

/// What assistive technology reads for the item.
QString accessibleName(QQuickItem* item) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
    // The placeholder text makes a missing accessible interface show up as a readable mismatch
    // instead of a crash.
    return iface ? iface->text(QAccessible::Name) : QStringLiteral("<no accessible>");
}

// Allows a difference of 2 out of 255 per channel, because the expected blend is computed in
// floating point while the rendered pixel has been rounded.
void expectNear(const QColor& actual, const QColor& expected) {
    EXPECT_NEAR(actual.red(), expected.red(), 2) << actual.name().toStdString() << " vs " << expected.name().toStdString();
    EXPECT_NEAR(actual.green(), expected.green(), 2) << actual.name().toStdString() << " vs " << expected.name().toStdString();
    EXPECT_NEAR(actual.blue(), expected.blue(), 2) << actual.name().toStdString() << " vs " << expected.name().toStdString();
}

TEST_F(RoutingScene, SmartIsSelectedUntilTheModeLoadsAndAStoredDirectSelectsNothing) {
    storedMode("global");
    make();
    {
        // Before the stored mode is read.
        auto early = std::make_unique<RoutingModeViewModel>(*container, nullptr);
        EXPECT_FALSE(early->modeLoaded());
        EXPECT_EQ(early->mode(), "rule");
        EXPECT_EQ(early->accentRole(), "power");
        // The view model uses the container, so it goes first. Clearing the container afterwards
        // lets show() build a fresh graph over the same settings folder.
        early.reset();
        container->dispose();
        container.reset();
    }
    show("RoutingModeControl");
    loaded();
    EXPECT_FALSE(selected("segment-0"));
    EXPECT_TRUE(selected("segment-1"));
    EXPECT_EQ(accessibleName(scene.item("segment-0")), "Smart");
    EXPECT_EQ(accessibleName(scene.item("segment-1")), "All traffic");

    // The control has segments for Smart and All traffic but none for direct, so neither is
    // selected and the accent turns neutral.
    test::await(container->notifier(routingModeProvider)->set(RoutingMode::direct));
    scene.settle();
    EXPECT_FALSE(selected("segment-0"));
    EXPECT_FALSE(selected("segment-1"));
    EXPECT_EQ(model->accentRole(), "default");
}

TEST_F(RoutingScene, AStoredModeThatCannotBeReadShowsSmart) {
    // A folder in place of the settings file makes the read fail, which is a different case from a
    // file that does not exist.
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("app_settings.json")));
    show("RoutingModeControl");
    // Waits for loading to end, whether or not it gave a value. loaded() awaits the value itself,
    // which this provider never gets.
    ASSERT_TRUE(test::spinUntil([&] { return !container->read(routingModeProvider).isLoading(); }));
    scene.settle();
    EXPECT_TRUE(selected("segment-0"));
    expectNear(fillOf("segment-0"), selectedFill(theme("brand", "power")));
}

TEST_F(RoutingScene, TheAccentFollowsTheModeWhileIdleAndIsMutedOtherwise) {
    struct Case {
        const char* mode;
        RoutingModeApplyStatus status;
        const char* option;
        const char* map;
        const char* role;
    };
    // While idle the colour comes from the mode: power for rule, error for global. With another
    // status both modes take the muted onSurfaceVariant.
    const std::vector<Case> cases = {
        {"rule", RoutingModeApplyStatus::idle, "segment-0", "brand", "power"},
        {"global", RoutingModeApplyStatus::idle, "segment-1", "scheme", "error"},
        {"rule", RoutingModeApplyStatus::applying, "segment-0", "scheme", "onSurfaceVariant"},
        {"global", RoutingModeApplyStatus::failed, "segment-1", "scheme", "onSurfaceVariant"},
        {"global", RoutingModeApplyStatus::unconfirmed, "segment-1", "scheme", "onSurfaceVariant"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + routingModeApplyStatusName(c.status).toStdString());
        storedMode(c.mode);
        // Overriding the provider pins the status, so no connection and no engine call are needed
        // to reach it.
        show("RoutingModeControl", {routingModeApplyStatusProvider.overrideWithValue(c.status)});
        loaded();
        ASSERT_TRUE(selected(c.option));
        expectNear(fillOf(c.option), selectedFill(theme(c.map, c.role)));
        // The feedback line stands below the control whenever the status is not idle.
        EXPECT_EQ(shown("routing-mode-feedback"), c.status != RoutingModeApplyStatus::idle);
        // The items go first because they are bound to the model, and the graph follows. The next
        // round calls show() again, which needs a clean start.
        delete scene.root();
        model = nullptr;
        container->dispose();
        container.reset();
    }
}

TEST_F(RoutingScene, AChangeWhileDisconnectedIsSavedWithoutFeedback) {
    show("RoutingModeControl");
    loaded();
    scene.click("segment-1");
    // Saved first, then published.
    ASSERT_TRUE(test::spinUntil([&] { return model->mode() == "global" && stored() == "global"; }));
    scene.settle();
    EXPECT_TRUE(selected("segment-1"));
    EXPECT_EQ(engine->callCount(QStringLiteral("setRoutingMode")), 0);
    EXPECT_FALSE(shown("routing-mode-feedback"));
    // Tapping the selected option again saves it again, harmlessly.
    scene.click("segment-1");
    EXPECT_TRUE(selected("segment-1"));
}

TEST_F(RoutingScene, TapsAreIgnoredWhileAChangeIsAppliedWithoutLookingDisabled) {
    show("RoutingModeControl");
    loaded();
    connect();
    engine->hold(QStringLiteral("setRoutingMode"));
    scene.click("segment-1");
    waitForStatus(RoutingModeApplyStatus::applying);
    EXPECT_EQ(text("routing-mode-feedback"), "Switching routing mode…");
    EXPECT_FALSE(shown("routing-mode-retry"));

    scene.click("segment-0");
    // Gives a second request time to appear. The engine then still holds just one call, so the tap
    // was ignored and not merely slow.
    test::spinFor(std::chrono::milliseconds(30));
    EXPECT_EQ(engine->waiting(QStringLiteral("setRoutingMode")), 1);
    // The control keeps its normal look while it ignores taps; the feedback line is what tells the
    // user that a change is under way.
    EXPECT_TRUE(scene.item("segment-0")->isEnabled());
    EXPECT_DOUBLE_EQ(scene.item("segment-0")->opacity(), 1.0);

    engine->release(QStringLiteral("setRoutingMode"));
    waitForStatus(RoutingModeApplyStatus::idle);
    EXPECT_EQ(engine->callCount(QStringLiteral("setRoutingMode")), 1);
    EXPECT_EQ(stored(), "global");
    EXPECT_TRUE(selected("segment-1"));
    EXPECT_FALSE(shown("routing-mode-feedback"));
}

TEST_F(RoutingScene, AFailedApplyShowsItsToastAndRetryAndNoToastOnceTheViewIsGone) {
    show("RoutingModeControl");
    loaded();
    connect();
    engine->failNext(QStringLiteral("setRoutingMode"), EngineException(QStringLiteral("controller_unreachable")));
    scene.click("segment-1");
    waitForStatus(RoutingModeApplyStatus::failed);
    // The status and the toast travel separate ways, so the toast may appear a little after the
    // status has turned to failed.
    ASSERT_TRUE(test::spinUntil([&] { return toast().has_value(); }));
    EXPECT_EQ(toast(), "The routing mode could not be applied. Try again.");
    expectNear(scene.item("app-toast-bar")->property("color").value<QColor>(), theme("conn", "error"));
    EXPECT_EQ(text("routing-mode-feedback"), "The routing mode could not be applied. Try again.");
    EXPECT_EQ(accessibleName(scene.item("routing-mode-feedback")), "The routing mode could not be applied. Try again.");
    ASSERT_TRUE(shown("routing-mode-retry"));
    EXPECT_TRUE(scene.item("routing-mode-retry")->isEnabled());

    // Retry applies the stored mode again.
    scene.click("routing-mode-retry");
    waitForStatus(RoutingModeApplyStatus::idle);
    // One call from the failed change and one from the retry. The retry carries global, since the
    // failed apply left that mode saved.
    EXPECT_EQ(engine->callCount(QStringLiteral("setRoutingMode")), 2);
    EXPECT_EQ(engine->callsOf(QStringLiteral("setRoutingMode")).back().arguments.front(), "global");

    // The user leaves while the next change fails.
    delete scene.item("app-toast");
    delete scene.item("app-toast-leaving");
    ASSERT_FALSE(toast().has_value());
    engine->hold(QStringLiteral("setRoutingMode"));
    engine->failNext(QStringLiteral("setRoutingMode"), EngineException(QStringLiteral("controller_unreachable")));
    scene.click("segment-0");
    waitForStatus(RoutingModeApplyStatus::applying);
    // Only the screen item goes. The message area is still in the window and could show a toast,
    // so its absence comes from the action noticing that the screen has gone.
    delete scene.item("screen");
    engine->release(QStringLiteral("setRoutingMode"));
    waitForStatus(RoutingModeApplyStatus::failed);
    test::spinFor(std::chrono::milliseconds(30));
    EXPECT_FALSE(toast().has_value());
}

TEST_F(RoutingScene, AFailedSaveShowsItsToast) {
    show("RoutingModeControl");
    loaded();
    // Pending writes are finished before the temporary path is blocked, so the click's own save is
    // the one that fails.
    drainSettingsWrites();
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("app_settings.json.tmp/blocker")));
    scene.click("segment-1");
    ASSERT_TRUE(test::spinUntil([&] { return toast().has_value(); }));
    EXPECT_EQ(toast(), "Couldn't save the routing mode. Try again.");
    scene.settle();
    // The mode is published after a successful save, so a failed one leaves Smart selected.
    EXPECT_TRUE(selected("segment-0"));
}

TEST_F(RoutingScene, TheFeedbackLinePerStatus) {
    struct Case {
        RoutingModeApplyStatus status;
        QString line;
        bool retry;
    };
    const std::vector<Case> cases = {
        {RoutingModeApplyStatus::idle, "", false},
        {RoutingModeApplyStatus::applying, "Switching routing mode…", false},
        {RoutingModeApplyStatus::failed, "The routing mode could not be applied. Try again.", true},
        {RoutingModeApplyStatus::unconfirmed, "Selected routing mode unconfirmed", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(routingModeApplyStatusName(c.status).toStdString());
        show("RoutingModeFeedback", {routingModeApplyStatusProvider.overrideWithValue(c.status)});
        loaded();
        EXPECT_EQ(scene.item("view")->isVisible(), c.status != RoutingModeApplyStatus::idle);
        // Idle hides the view as a whole, so its text and button are examined for the other
        // statuses alone.
        if (c.status != RoutingModeApplyStatus::idle) {
            EXPECT_EQ(text("routing-mode-feedback"), c.line);
            EXPECT_EQ(shown("routing-mode-retry"), c.retry);
            EXPECT_EQ(text("routing-mode-retry"), "Retry");
        }
        delete scene.root();
        model = nullptr;
        container->dispose();
        container.reset();
    }
}

TEST_F(RoutingScene, RetryIsDisabledUntilTheModeHasAValue) {
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("app_settings.json")));
    // The pinned status makes the retry button appear even though the unreadable settings leave no
    // mode to apply again.
    show("RoutingModeFeedback", {routingModeApplyStatusProvider.overrideWithValue(RoutingModeApplyStatus::unconfirmed)});
    ASSERT_TRUE(test::spinUntil([&] { return !container->read(routingModeProvider).isLoading(); }));
    scene.settle();
    ASSERT_TRUE(shown("routing-mode-retry"));
    EXPECT_FALSE(scene.item("routing-mode-retry")->isEnabled());
    scene.click("routing-mode-retry");
    test::spinFor(std::chrono::milliseconds(30));
    // Still no value after the click, so the disabled button neither set a mode nor reloaded one.
    EXPECT_FALSE(container->read(routingModeProvider).hasValue());
}

TEST_F(RoutingScene, TheBypassNoticeInItsThreeCases) {
    // Idle in Smart mode: nothing.
    show("RuleBypassNotice");
    loaded();
    EXPECT_FALSE(scene.item("view")->isVisible());
    // The height is checked as well as the visibility, so that the hidden notice takes up no room
    // in a layout.
    EXPECT_DOUBLE_EQ(scene.item("view")->height(), 0.0);

    // Idle in All traffic mode: the hint and the switch back, which works.
    test::await(container->notifier(routingModeProvider)->set(RoutingMode::global));
    scene.settle();
    ASSERT_TRUE(scene.item("view")->isVisible());
    EXPECT_EQ(text("bypass-notice-text"), "These exceptions apply only in Smart mode.");
    EXPECT_EQ(text("bypass-activate-rules"), "Switch to Smart");
    EXPECT_FALSE(shown("routing-mode-feedback"));
    scene.click("bypass-activate-rules");
    // Saved first, then published.
    ASSERT_TRUE(test::spinUntil([&] { return model->mode() == "rule" && stored() == "rule"; }));
    scene.settle();
    EXPECT_FALSE(scene.item("view")->isVisible());

    // Any other status, whatever the mode: the feedback line, in Russian here.
    delete scene.root();
    model = nullptr;
    container->dispose();
    container.reset();
    storedMode("global");
    show("RuleBypassNotice", {routingModeApplyStatusProvider.overrideWithValue(RoutingModeApplyStatus::failed),
                              platformLocaleProvider.overrideWithValue(AppLocale(QStringLiteral("ru")))});
    loaded();
    // The locale loads on its own, apart from the routing mode, so the Russian text can be relied
    // on only once it has a value.
    ASSERT_TRUE(test::spinUntil([&] { return container->read(localeProvider).hasValue(); }));
    scene.settle();
    // The mode is global, which would bring up the switch while idle. The failed status takes
    // precedence and puts the feedback line in its place.
    EXPECT_FALSE(shown("bypass-activate-rules"));
    ASSERT_TRUE(shown("routing-mode-feedback"));
    EXPECT_EQ(text("routing-mode-feedback"),
              QStringLiteral("Не") + QChar(0x00A0) + "удалось применить режим маршрутизации. Повторите попытку.");
    EXPECT_EQ(text("routing-mode-retry"), "Повторить");
}

TEST(ExclusionFailureNoticeScene, ShowsTheMessageAsPlainText) {
    QmlScene scene(QSize(400, 100));
    const QByteArray qml = QByteArray("import QtQuick\nimport \"file://") + TARVEL_SOURCE_DIR +
                           "/app/src/ui/routing\"\nItem { ExclusionFailureNotice { message: \"<b>Could not</b> save\" } }\n";
    ASSERT_NE(scene.loadQml(qml), nullptr) << scene.lastErrors().toStdString();
    QQuickItem* message = scene.item("exclusion-failure-message");
    ASSERT_NE(message, nullptr);
    // With plain text the tags are shown as typed. Automatic or rich text would swallow them and
    // turn the word bold, so a message holding markup characters would be altered.
    EXPECT_EQ(message->property("textFormat").toInt(), 0 /* Text.PlainText */);
    EXPECT_EQ(message->property("text").toString(), "<b>Could not</b> save");
    EXPECT_EQ(accessibleName(message), "<b>Could not</b> save");
    EXPECT_DOUBLE_EQ(scene.item("exclusion-failure-icon")->width(), 18.0);
    // The row places its children when the window polishes before a frame, which under load can
    // come after the load's own turn of the loop.
    EXPECT_TRUE(test::spinUntil([&] { return message->mapToScene(QPointF()).y() >= 8.0; }))
        << message->mapToScene(QPointF()).y();
}

} // namespace
} // namespace tarvel

namespace tarvel {
namespace {

// What the screens do: the views as types of the application's module.
TEST_F(RoutingScene, TheViewsAreTypesOfTheApplicationModule) {
    // The bindings have to be set up on the engine before the document is loaded, because its
    // import of Tarvel.App is resolved at that point.
    initialiseUiBindings(scene.engine());
    make();
    // This document has no "screen" item, so the window's content item takes its place as the
    // thing whose presence means the screen is shown.
    model = scene.own(std::make_unique<RoutingModeViewModel>(*container, scene.window().contentItem()));
    const QByteArray qml = "import QtQuick\nimport Tarvel.App\nItem {\n  required property RoutingModeViewModel vm\n"
                           "  Column { RoutingModeControl { model: vm }\n RuleBypassNotice { model: vm }\n"
                           "  ExclusionFailureNotice { message: \"m\" } }\n}\n";
    // A required property must have its value when the object is created, so the model is passed
    // in with the load. show() can set its vm later because it starts as null there.
    ASSERT_NE(scene.loadQml(qml, {{"vm", QVariant::fromValue<QObject*>(model)}}), nullptr)
        << scene.lastErrors().toStdString();
    loaded();
    EXPECT_TRUE(selected("segment-0"));
}

} // namespace
} // namespace tarvel
