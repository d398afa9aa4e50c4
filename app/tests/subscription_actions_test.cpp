// The subscriptions screen's actions over the real state graph (scripted engine behind the real
// connection controller, the real subscription service against a loopback HTTP server, settings
// and the subscription file in a temporary folder) with their controls in an offscreen window, a
// recording clipboard and a recording servers opener: the add and edit dialogs, make active, the
// radio's pulse, refresh, copy link and remove, on a stand-in screen and on the real one.

#include "app_test_support/profile_builder.h"
#include "catalogues.h"
#include "core_test_support/subscription_http_responder.h"
#include "data/session/connection_providers.h"
#include "data/session/engine_providers.h"
#include "data/exclusions/exclusion_providers.h"
#include "data/settings/locale_notifier.h"
#include "data/session/routing_mode_providers.h"
#include "data/subscriptions/subscription_providers.h"
#include "i18n/app_localizations.h"
#include "i18n/i18n_qml_module.h"
#include "provider_graph_fixture.h"
#include "subscription/subscription_error_codes.h"
#include "texts/subscription_error_text.h"
#include "ui/routes/routes_actions.h"
#include "ui/launch/clipboard_reader.h"
#include "ui/subscriptions/subscription_add.h"
#include "ui/subscriptions/subscription_card_actions_binding.h"
#include "ui/subscriptions/subscription_dialogs.h"
#include "ui/subscriptions/subscription_edit.h"
#include "ui/subscriptions/subscription_refreshing.h"
#include "ui/subscriptions/subscriptions_context.h"
#include "text/bundled_fonts.h"
#include "ui_test_support/qml_scene.h"

#include <QFontMetricsF>
#include <QQuickItem>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

// Written by qt_add_qml_module for the application library.
void qml_register_types_Tarvel_App();

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using test::english;
using test::SubscriptionHttpResponder;

const QByteArray kServed = "proxies:\n  - {name: n1, type: ss, server: 192.0.2.1, port: 443, cipher: aes-128-gcm, password: x}\n"
                           "rules:\n  - MATCH,n1\n";

// One arg() call fills both places, so the node named in the proxy list is also the target of the
// final MATCH rule.
QString servedFor(const QString& node) {
    return QStringLiteral("proxies:\n  - {name: %1, type: ss, server: 192.0.2.1, port: 443, cipher: aes-128-gcm, "
                          "password: x}\nrules:\n  - MATCH,%1\n")
        .arg(node);
}

SubscriptionProfile stored(const QString& id, const QString& url, std::optional<std::int64_t> hours = std::nullopt,
                           bool manual = false) {
    // The node name contains the id, so a test can tell from a configuration handed to the engine
    // which subscription it came from: "B" gives "node-B".
    return test::ProfileBuilder(id)
        .name(QStringLiteral("Sub ") + id)
        .url(url)
        .yaml(servedFor(QStringLiteral("node-") + id))
        .interval(hours, manual);
}

// A provider that serves `kServed` after `delay`.
SubscriptionHttpResponder::Handler servedAfter(std::chrono::milliseconds delay) {
    return [delay](const QByteArray&) {
        auto answer = SubscriptionHttpResponder::answer(200, kServed);
        // The delay keeps the request open, which gives a test time to look at the screen or leave
        // it while the fetch is under way.
        answer.delay = delay;
        return answer;
    };
}

// The path of a request head ("GET /sub HTTP/1.1 ...").
QByteArray pathOf(const QByteArray& head) {
    // "GET /sub HTTP/1.1" gives "/sub". A head without a space gives an empty path, which matches
    // none of the handlers' special cases.
    const QList<QByteArray> words = head.split(' ');
    return words.size() > 1 ? words[1] : QByteArray();
}

// Fixture for both groups of tests. start() builds the provider graph and the window, open() or
// openScreen() loads a view, and the helpers then read the graph and the window side by side.
// Subscriptions can be stored before or after the view is loaded, but not before start().
class SubscriptionActions : public test::ProviderGraphTest {
protected:
    // The listener and the bindings go before the scene whose root and engine they use, and all of
    // them before the base class, whose container they read. Resetting an empty pointer does
    // nothing, so a test may tear these down itself.
    ~SubscriptionActions() override {
        cards.reset();
        binding.reset();
        screenBinding.reset();
        scene.reset();
    }

    // Has to come first in every graph test. The overrides go in before the container is made, the
    // providers are awaited before the window exists, and the bindings come last because they need
    // both the engine and the container.
    void start(SubscriptionActionSeams seams = {}, std::vector<state::Override> overrides = {}) {
        // QML types are registered per process while the fixture is built per test, so a static
        // initialiser runs the registration only once.
        static const bool registered = [] {
            registerI18nQmlModule();
            qml_register_types_Tarvel_App();
            return true;
        }();
        (void)registered;
        overrides.push_back(clipboardWriterProvider.overrideWithValue(
            ClipboardWriter([this](const QString& text) { clipboard << text; })));
        // Reads the member at the moment of the paste, so a test can set pasteBoard after start().
        // Unset, it reads as an empty string.
        overrides.push_back(clipboardReaderProvider.overrideWithValue(
            ClipboardReader([this]() { return pasteBoard.value_or(QString()); })));
        make(std::move(overrides));
        (void)test::await(container->future(connectionControllerProvider));
        (void)test::await(container->future(localeProvider));
        (void)test::await(container->future(selectedProfileIdProvider));
        (void)test::await(container->future(bypassRulesProvider));
        (void)test::await(container->future(excludedAppsProvider));
        (void)test::await(container->future(routingModeProvider));
        // Only fills the gap: a test that passes its own opener keeps it. The default records ids,
        // so a test can check that a tap opened the servers without showing that screen.
        if (!seams.openServers) {
            seams.openServers = [this](QQuickItem*, const SubscriptionProfile& profile) { serversOpened << profile.id; };
        }
        scene = std::make_unique<test::QmlScene>(QSize(800, 600));
        binding = std::make_unique<SubscriptionActionsBinding>(scene->engine(), *container, std::move(seams));
        screenBinding = std::make_unique<SubscriptionsContextBinding>(scene->engine(), *container);
    }

    /// The controls on a stand-in screen: the header's buttons, and per stored subscription a card
    /// whose body taps go to the actions, with its radio and its buttons.
    void open() {
        // The MouseArea is declared first in each card, so the radio and the buttons lie above it.
        // A tap they do not take falls through to the card's body.
        load(R"(Item {
            id: subsScreen
            objectName: "subs-screen"
            readonly property SubscriptionCardActions actions: SubscriptionActionsContext.attached
                ? SubscriptionActionsContext.actionsFor(subsScreen) : null
            SubscriptionHeaderButtons { x: 500; y: 8; screen: subsScreen }
            Column {
                y: 64
                Repeater {
                    model: root.ids
                    delegate: Item {
                        id: card
                        required property string modelData
                        width: 700
                        height: 48
                        MouseArea {
                            objectName: "card-" + card.modelData
                            anchors.fill: parent
                            onClicked: subsScreen.actions.tapCard(card.modelData)
                        }
                        ActiveRadio {
                            x: 8
                            anchors.verticalCenter: parent.verticalCenter
                            screen: subsScreen
                            profileId: card.modelData
                            active: subsScreen.actions !== null && subsScreen.actions.activeId === card.modelData
                        }
                        SubscriptionCardButtons {
                            x: 560
                            anchors.verticalCenter: parent.verticalCenter
                            screen: subsScreen
                            profileId: card.modelData
                        }
                    }
                }
            }
        })");
        // Covers later changes to the list, while the direct call below fills in the cards that
        // are stored already. The callback uses the scene, so the subscription is dropped before
        // the scene is.
        cards = std::make_unique<Subscription>(container->listen(
            profilesProvider, [this](const auto&, const auto&) { syncCards(); }, false));
        syncCards();
        settle();
    }
    /// The subscriptions screen the application shows.
    void openScreen() { load("SubscriptionsScreen {}"); }
    /// `view` (one QML object) inside a switch that removes it, beside the window's dialog host and
    /// message area.
    void load(const char* view) {
        // The view's text is spliced in as the Loader's source component. DialogHost and
        // MessageArea stand outside the Loader, so they stay when leave() unloads the view.
        QQuickItem* root = scene->loadQml(QByteArray(R"(
import QtQuick
import Tarvel.App
import Tarvel.Ui
Item {
    id: root
    property bool shown: true
    property var ids: []
    Loader {
        anchors.fill: parent
        active: root.shown
        sourceComponent: )") + view + R"(
    }
    DialogHost {}
    MessageArea {}
}
)");
        ASSERT_NE(root, nullptr) << scene->lastErrors().toStdString();
        settle();
    }
    void syncCards() {
        QStringList ids;
        for (const SubscriptionProfile& p : profiles()) {
            ids << p.id;
        }
        // Sets the whole list anew, in stored order, which is also the order of the cards in the
        // column.
        scene->root()->setProperty("ids", ids);
    }
    void leave() {
        // Turns the Loader off, which destroys the view as leaving the screen would, while the
        // container and its state stay.
        scene->root()->setProperty("shown", false);
        // The Loader's item goes through a deferred delete, which ordinary event processing may
        // leave waiting. Sending those events here makes sure that the view is really gone when
        // leave() returns.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
    }
    void comeBack() {
        // The Loader creates a new view, so anything still shown afterwards has to come from the
        // graph and not from the old items.
        scene->root()->setProperty("shown", true);
        settle();
    }
    // Lets posted work run, updates the scene, moves animations on by 300 ms and renders a frame.
    // Tests that measure an animation call scene->settle() instead, so that they control the time
    // themselves.
    void settle() {
        test::spinFor(5ms);
        scene->settle();
        scene->stepAnimations(300);
        (void)scene->grab();
    }

    void store(const SubscriptionProfile& profile) {
        auto repository = container->read(subscriptionRepositoryProvider);
        test::await(repository->add(profile));
        // The repository and the provider that mirrors it do not change in the same moment.
        // Waiting for the exact record means a following check or click sees it in both.
        ASSERT_TRUE(test::spinUntil([&] {
            const auto list = container->read(profilesProvider).value();
            return list && std::any_of(list->begin(), list->end(), [&](const auto& p) { return p == profile; });
        }));
        settle();
    }
    [[nodiscard]] QList<SubscriptionProfile> profiles() {
        // A provider without a value reads as an empty list, so code that takes first() or last()
        // has to know that records are there.
        return container->read(profilesProvider).value().value_or(QList<SubscriptionProfile>());
    }
    [[nodiscard]] QStringList storedIds() {
        QStringList ids;
        // Asks the repository and not the provider. A test that needs both to agree has to wait
        // for both.
        for (const SubscriptionProfile& p : test::await(container->read(subscriptionRepositoryProvider)->getAll())) {
            ids << p.id;
        }
        return ids;
    }
    [[nodiscard]] std::optional<QString> selected() {
        // There are two layers of optional: no value loaded yet, and loaded with nothing selected.
        // Both come out as nullopt.
        return container->read(selectedProfileIdProvider).value().value_or(std::nullopt);
    }
    [[nodiscard]] QString activeId() {
        // Differs from selected(): with nothing selected, or with a selection whose record is
        // gone, the first stored subscription is the active one.
        const auto active = container->read(activeProfileProvider);
        return active ? active->id : QString();
    }
    /// A session running on `profile`, started the way the launch connect does.
    void connectTo(const SubscriptionProfile& profile) {
        auto controller = test::await(container->future(connectionControllerProvider));
        test::await(controller->connect(profile.rawYaml, RoutingMode::rule));
        // connect() receives only the configuration and the mode, so the id of the session's
        // subscription has to be set separately.
        container->notifier(connectedProfileIdProvider)->set(profile.id);
        ASSERT_TRUE(test::spinUntil([&] { return container->read(isConnectedProvider); }));
        // Forgets the calls of this first connect, so the counts in a test cover only what its own
        // actions caused.
        engine->clearCalls();
    }

    [[nodiscard]] QString textOf(const QString& objectName) const {
        QObject* object = scene->object(objectName);
        // A missing object gives a text that names it, so a failed comparison says what was not
        // found instead of showing an empty string.
        return object ? object->property("text").toString() : QStringLiteral("<missing %1>").arg(objectName);
    }
    [[nodiscard]] bool shown(const QString& objectName) const {
        QQuickItem* item = scene->item(objectName);
        // isVisible() takes the parents into account, so an item in a hidden parent is not shown.
        // A missing item counts as not shown too.
        return item && item->isVisible();
    }
    [[nodiscard]] bool enabled(const QString& objectName) const {
        QQuickItem* item = scene->item(objectName);
        // A missing item reads as disabled, so EXPECT_FALSE on this alone does not prove that the
        // control exists.
        return item && item->isEnabled();
    }
    [[nodiscard]] bool dialogOpen(const QString& objectName) const {
        // Looked up as an object and read through its property, because a popup is not itself a
        // QQuickItem.
        QObject* dialog = scene->object(objectName);
        return dialog && dialog->property("visible").toBool();
    }
    [[nodiscard]] QString toast() {
        // Each call moves animations on by 300 ms, also when it is the condition of a spinUntil
        // loop. A hidden message reads as an empty string.
        settle();
        return shown("app-toast") ? textOf("app-toast") : QString();
    }
    [[nodiscard]] int toastKind() const {
        QObject* message = scene->object(QStringLiteral("app-toast"));
        // The tests expect 0 for a hint, 1 for a success and 2 for a failure; -1 means there is no
        // message object.
        return message ? message->property("kind").toInt() : -1;
    }
    bool waitForDialog(const QString& objectName) {
        const bool opened = test::spinUntil([&] {
            // The scene is updated on each poll, so that a dialog opened by a coroutine or a
            // queued call becomes visible to the check.
            scene->settle();
            return dialogOpen(objectName);
        });
        // Gives an opening transition time to end, so the next click meets the controls at their
        // final place.
        settle();
        return opened;
    }

    // Declared before the bindings and the listener, so that it is destroyed after them even
    // without the destructor's explicit order.
    std::unique_ptr<test::QmlScene> scene;
    std::unique_ptr<SubscriptionActionsBinding> binding;
    std::unique_ptr<SubscriptionsContextBinding> screenBinding;
    std::unique_ptr<Subscription> cards;
    QStringList clipboard;
    std::optional<QString> pasteBoard;
    QStringList serversOpened;
};

// --- add -------------------------------------------------------------------------------------

TEST_F(SubscriptionActions, PasteTrimsTheAddressAndEnterAddsASecondActiveSubscription) {
    SubscriptionHttpResponder host(servedAfter(300ms));
    start();
    const QString address = host.url();
    store(stored(QStringLiteral("1"), address));
    open();
    EXPECT_FALSE(shown("subs-scan-qr")) << "this host has no camera scanner";

    scene->click(QStringLiteral("subs-add"));
    ASSERT_TRUE(waitForDialog(QStringLiteral("subscription-add")));
    EXPECT_TRUE(scene->item(QStringLiteral("subscription-add-link"))->hasActiveFocus());
    // Set while the dialog is already open, so the text can only have come from the click on
    // Paste. Spaces, tab and line ends stand on both sides of the address.
    pasteBoard = QStringLiteral("  \n\t") + address + QStringLiteral(" \r\n");
    scene->click(QStringLiteral("subscription-add-paste"));
    settle();
    EXPECT_EQ(textOf(QStringLiteral("subscription-add-link")), address);

    // The click on Paste may have moved the focus, and Return has to reach the link field.
    scene->item(QStringLiteral("subscription-add-link"))->forceActiveFocus();
    scene->key(Qt::Key_Return);
    // The dialog has to close at once and not wait for the answer, which takes 300 ms.
    ASSERT_TRUE(test::spinUntil([&] { return !dialogOpen(QStringLiteral("subscription-add")); }));
    ASSERT_TRUE(test::spinUntil([&] { return host.requests().size() == 1; }));
    // While it fetches the header holds what it always holds: the scan button (not on this host)
    // and "Add".
    EXPECT_EQ(scene->item(QStringLiteral("subs-fetch-progress")), nullptr);
    EXPECT_TRUE(shown("subs-add"));

    // The same address again: a second subscription with its own id, now the active one.
    ASSERT_TRUE(test::spinUntil([&] { return profiles().size() == 2; }));
    const SubscriptionProfile added = profiles().last();
    // An address that is stored already is not treated as a duplicate: the import gets an id of
    // its own.
    EXPECT_NE(added.id, QStringLiteral("1"));
    EXPECT_EQ(added.url, address);
    ASSERT_TRUE(test::spinUntil([&] { return selected() == added.id; }));
    EXPECT_EQ(activeId(), added.id);
    EXPECT_EQ(toast(), QString()) << "the new card is the news";
    // Making the new subscription active has not fetched it a second time.
    EXPECT_EQ(host.requests().size(), 1);
}

TEST_F(SubscriptionActions, ContinueOnABlankFieldOrCancelDoesNothing) {
    SubscriptionHttpResponder host([](const QByteArray&) { return SubscriptionHttpResponder::answer(200, kServed); });
    start();
    open();
    // Continue is tried with spaces only, and Cancel with an address that would import, so in the
    // second case only the button itself can prevent the import.
    for (const char* button : {"subscription-add-continue", "subscription-add-cancel"}) {
        scene->click(QStringLiteral("subs-add"));
        ASSERT_TRUE(waitForDialog(QStringLiteral("subscription-add")));
        scene->type(QStringLiteral("subscription-add-link"), QLatin1String(button) == QLatin1String("subscription-add-cancel")
                                                                 ? host.url()
                                                                 : QStringLiteral("   "));
        scene->click(QString::fromLatin1(button));
        ASSERT_TRUE(test::spinUntil([&] { return !dialogOpen(QStringLiteral("subscription-add")); })) << button;
        // There is no event to wait for when nothing should happen, so a wrongly started import
        // gets a short time to show itself.
        test::spinFor(50ms);
        EXPECT_TRUE(profiles().isEmpty()) << button;
        EXPECT_EQ(toast(), QString()) << button;
    }
    // Checked once for both rounds: neither the blank field nor the cancelled one reached the
    // server.
    EXPECT_TRUE(host.requests().isEmpty());
}

TEST_F(SubscriptionActions, FailedImportsAreReportedByKindAndStoreNothing) {
    // The refusals arrive as status 200 with an empty proxy list and are told apart by their
    // headers. A path that is not named here serves a good configuration.
    SubscriptionHttpResponder host([](const QByteArray& head) {
        const QByteArray path = pathOf(head);
        if (path == "/page") {
            return SubscriptionHttpResponder::answer(200, "proxies: []\n",
                                                     {{"x-subscription-expired", "true"},
                                                      {"profile-web-page-url", "https://provider.example/account"}});
        }
        if (path == "/device") {
            return SubscriptionHttpResponder::answer(200, "proxies: []\n",
                                                     {{"x-hwid-max-devices-reached", "true"},
                                                      {"x-bound-device", "Mac mini"},
                                                      {"x-device-no", "3"}});
        }
        return SubscriptionHttpResponder::answer(200, kServed);
    });
    start();
    open();
    // Stops after the click on Continue, because each address leads to a different outcome and the
    // caller waits for its own. The ASSERT inside ends only this lambda, not the test.
    const auto add = [&](const QString& address) {
        scene->click(QStringLiteral("subs-add"));
        ASSERT_TRUE(waitForDialog(QStringLiteral("subscription-add")));
        scene->type(QStringLiteral("subscription-add-link"), address);
        scene->click(QStringLiteral("subscription-add-continue"));
    };

    // Plain http to another host: asked first; declining gives the unprotected address's text.
    add(QStringLiteral("http://192.0.2.7/sub"));
    ASSERT_TRUE(waitForDialog(QStringLiteral("insecure-subscription")));
    scene->click(QStringLiteral("insecure-subscription-cancel"));
    ASSERT_TRUE(test::spinUntil([&] {
        // Compared with the text for the code, not with a literal, so a change of wording does not
        // break the test.
        return toast() == subscriptionErrorText(english(), QString(subscription_codes::insecureUrl));
    })) << toast().toStdString();
    EXPECT_EQ(toastKind(), 2);
    // The question comes before any traffic: declining means that no request was sent. The
    // loopback addresses used below are plain http too, but go through without the question.
    EXPECT_TRUE(host.requests().isEmpty());

    // A refusal naming the provider's page: the refusal dialog, no toast.
    add(host.url(QStringLiteral("/page")));
    ASSERT_TRUE(waitForDialog(QStringLiteral("subscription-refusal")));
    // The dialog shows the text of the expired code, which comes from the x-subscription-expired
    // header.
    EXPECT_EQ(textOf(QStringLiteral("subscription-refusal-text")),
              subscriptionErrorText(english(), QStringLiteral("sub_expired")));
    scene->click(QStringLiteral("subscription-refusal-ok"));
    ASSERT_TRUE(test::spinUntil([&] { return !dialogOpen(QStringLiteral("subscription-refusal")); }));

    // A refusal without one: its text, naming the bound device and its number.
    add(host.url(QStringLiteral("/device")));
    // The header's "3" arrives as text and is expected as the number 3 in the message.
    const QString named = english().subscriptionErrorDeviceLimitNamedNumbered(QStringLiteral("Mac mini"), 3);
    ASSERT_TRUE(test::spinUntil([&] { return toast() == named; })) << toast().toStdString();
    EXPECT_FALSE(dialogOpen(QStringLiteral("subscription-refusal")));
    // Has to be read here, as the next step disposes the repository it asks.
    EXPECT_TRUE(storedIds().isEmpty());

    // Any other failure (the fetch succeeds, the list cannot store it): "Something went wrong".
    container->read(subscriptionRepositoryProvider)->dispose();
    // Uses the path that serves a good configuration, so the failure can only come from storing
    // it. This case stands last because the repository stays disposed.
    add(host.url(QStringLiteral("/good")));
    ASSERT_TRUE(test::spinUntil([&] { return toast() == QStringLiteral("Something went wrong"); })) << toast().toStdString();
    EXPECT_EQ(toastKind(), 2);
    // A failed import must not leave a selection that names a record nobody stored.
    EXPECT_EQ(selected(), std::nullopt);
}

TEST_F(SubscriptionActions, AnImportWhoseScreenWentAwayStoresNothing) {
    // Long enough for the test to see the request arrive and to leave the screen before the answer
    // comes.
    SubscriptionHttpResponder host(servedAfter(400ms));
    int importsEnded = 0;
    SubscriptionActionSeams seams;
    // Wraps the real import instead of replacing it, only to learn when it has ended. The counter
    // is a local captured by reference, so the test must not return before the import is over.
    seams.importWithConsent = [this, &importsEnded](std::shared_ptr<SubscriptionActionContext> context,
                                                    QString address) -> QCoro::Task<SubscriptionProfile> {
        // A destructor counts the end whether the import returns or throws. An increment after the
        // co_await would be skipped by an exception.
        struct Ended {
            int& count;
            ~Ended() { ++count; }
        } ended{importsEnded};
        // Declared after the counter object, so the inner task is destroyed before the end is
        // counted.
        auto importing = importSubscriptionWithConsent(std::move(context), *container, std::move(address));
        SubscriptionProfile profile = co_await importing;
        co_return profile;
    };
    start(std::move(seams));
    open();
    scene->click(QStringLiteral("subs-add"));
    ASSERT_TRUE(waitForDialog(QStringLiteral("subscription-add")));
    scene->type(QStringLiteral("subscription-add-link"), host.url());
    scene->click(QStringLiteral("subscription-add-continue"));
    // Leaving before the request arrived could cancel a different, earlier step. This makes sure
    // the import is waiting for its answer.
    ASSERT_TRUE(test::spinUntil([&] { return host.requests().size() == 1; }));
    leave();
    ASSERT_TRUE(test::spinUntil([&] { return importsEnded == 1; }, 10s));
    // Storing would come after the import has returned, so that step gets some time to go wrong
    // before the checks.
    test::spinFor(50ms);
    EXPECT_TRUE(storedIds().isEmpty());
    EXPECT_EQ(selected(), std::nullopt);
}

// --- edit ------------------------------------------------------------------------------------

TEST(SubscriptionEditRecord, IntervalNameAndLinkFollowTheAnswer) {
    // One row per rule: the stored interval and flag, the answer of the dialog as interval, name
    // and link, and the expected interval, flag and name.
    struct Case {
        const char* what;
        std::optional<std::int64_t> storedHours;
        bool storedManual;
        SubscriptionEditAnswer answer;
        std::optional<std::int64_t> hours;
        bool manual;
        QString name;
    };
    // The manual flag is set only when the interval changes. From 3 to 6 or from 3 to none it
    // becomes true, while 3 to 3 keeps false, 24 to 24 keeps true and none to none keeps false.
    const Case cases[] = {
        {"same interval keeps a clear flag", 3, false, {3, "Work", ""}, 3, false, "Work"},
        {"same interval keeps a set flag", 24, true, {24, "Work", ""}, 24, true, "Work"},
        {"another interval sets it", 3, false, {6, "Work", ""}, 6, true, "Work"},
        {"manual where an interval was stored sets it", 3, false, {std::nullopt, "Work", ""}, std::nullopt, true, "Work"},
        {"manual kept manual", std::nullopt, false, {std::nullopt, "Work", ""}, std::nullopt, false, "Work"},
        {"an hour count the menu lacks stays", 8, false, {8, "Work", ""}, 8, false, "Work"},
        {"a blank name keeps the old one", 3, false, {3, "  \t", ""}, 3, false, "Sub A"},
        {"the typed name is trimmed", 3, false, {3, "  Home  ", ""}, 3, false, "Home"},
    };
    for (const Case& c : cases) {
        const SubscriptionProfile old = stored(QStringLiteral("A"), QStringLiteral("https://a.example/sub"), c.storedHours,
                                               c.storedManual);
        // The same record goes in twice, so the id and the address of the result can come only
        // from it. The answer's link is empty in these cases and must not blank the stored
        // address.
        const SubscriptionProfile result = editedSubscription(old, old, c.answer);
        EXPECT_EQ(result.updateIntervalHours, c.hours) << c.what;
        EXPECT_EQ(result.updateIntervalManual, c.manual) << c.what;
        EXPECT_EQ(result.name, c.name) << c.what;
        EXPECT_EQ(result.id, old.id) << c.what;
        EXPECT_EQ(result.url, old.url) << c.what;
    }
}

TEST(SubscriptionIntervalLabel, MenuHoursHaveTheirLabelsAndEveryOtherValueIsManual) {
    struct Case {
        std::optional<std::int64_t> hours;
        const char* en;
    };
    // The last rows are values the menu does not offer, including zero and a negative one. They
    // read "Manual" as a label only; the stored number is a separate matter.
    const Case cases[] = {{1, "Every hour"},     {3, "Every 3 h"},    {6, "Every 6 h"},   {12, "Every 12 h"},
                          {24, "Every day"},     {72, "Every 3 days"}, {168, "Every 7 days"}, {std::nullopt, "Manual"},
                          {8, "Manual"},         {0, "Manual"},        {-24, "Manual"}};
    for (const Case& c : cases) {
        // The -1 appears only in the failure message, where it stands for a missing interval.
        EXPECT_EQ(intervalLabel(english(), c.hours), QString::fromUtf8(c.en)) << c.hours.value_or(-1);
    }
    // 72 hours are shown as 3 days, and Russian chooses the form of the noun by the number, so
    // this also checks the plural rule.
    EXPECT_EQ(intervalLabel(test::russian(), 72), QStringLiteral("Каждые 3 дня"));
    EXPECT_EQ(intervalLabel(test::russian(), std::nullopt), QStringLiteral("Вручную"));
}

TEST_F(SubscriptionActions, SavingAnUnlistedIntervalShowsManualKeepsItAndMovesTheCardLast) {
    start();
    // The menu has no entry for 8 hours, so the dialog has to show "Manual" while still
    // remembering the 8.
    const SubscriptionProfile a = stored(QStringLiteral("A"), QStringLiteral("https://a.example/sub"), 8, false);
    const SubscriptionProfile b = stored(QStringLiteral("B"), QStringLiteral("https://b.example/sub"));
    store(a);
    store(b);
    open();
    scene->click(QStringLiteral("subscription-edit-A"));
    ASSERT_TRUE(waitForDialog(QStringLiteral("subscription-edit")));
    EXPECT_EQ(textOf(QStringLiteral("subscription-edit-interval-text")), QStringLiteral("Manual"));
    EXPECT_EQ(textOf(QStringLiteral("subscription-edit-name")), a.name);
    EXPECT_EQ(textOf(QStringLiteral("subscription-edit-link")), a.url);
    scene->click(QStringLiteral("subscription-edit-save"));
    // A save moves the record to the end of the list. The size is checked before last(), because
    // the list may be shorter for a moment while the record is replaced.
    ASSERT_TRUE(test::spinUntil([&] { return storedIds() == QStringList{"B", "A"} && profiles().size() == 2 && profiles().last().id == "A"; }));
    // Compares the whole record: a save without a change must not turn 8 into no interval, nor set
    // the manual flag just because the label said "Manual".
    EXPECT_EQ(profiles().last(), a) << "the same record, stored again at the end";
    EXPECT_EQ(toast(), QString());
}

TEST_F(SubscriptionActions, TheIntervalMenuAndItsOtherSubmenuChooseTheInterval) {
    start();
    store(stored(QStringLiteral("A"), QStringLiteral("https://a.example/sub"), 3, false));
    open();
    scene->click(QStringLiteral("subscription-edit-A"));
    ASSERT_TRUE(waitForDialog(QStringLiteral("subscription-edit")));
    EXPECT_EQ(textOf(QStringLiteral("subscription-edit-interval-text")), QStringLiteral("Every 3 h"));
    // The popup is not an item, so its width is measured on its content item. 380 is expected in a
    // window 800 wide.
    auto* content = scene->object(QStringLiteral("subscription-edit"))->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(content, nullptr);
    EXPECT_DOUBLE_EQ(content->width(), 380.0) << "not scaled";

    // A tap opens the menu, a second one closes it.
    scene->click(QStringLiteral("subscription-edit-interval"));
    ASSERT_TRUE(test::spinUntil([&] { return dialogOpen(QStringLiteral("subscription-edit-interval-menu")); }));
    scene->click(QStringLiteral("subscription-edit-interval"));
    ASSERT_TRUE(test::spinUntil([&] { return !dialogOpen(QStringLiteral("subscription-edit-interval-menu")); }));

    scene->click(QStringLiteral("subscription-edit-interval"));
    // Opened for the third time, and now waited for until it has settled, because its entries are
    // read and clicked next.
    ASSERT_TRUE(waitForDialog(QStringLiteral("subscription-edit-interval-menu")));
    // The entries in their order, the submenu last.
    const auto entries = [&](const char* menuName) {
        QObject* menu = scene->object(QString::fromLatin1(menuName));
        QStringList texts;
        // A missing menu ends the loop at once and gives an empty list. A missing entry adds an
        // empty string, so the entries after it keep their positions.
        for (int i = 0; menu && i < menu->property("count").toInt(); ++i) {
            QQuickItem* entry = nullptr;
            // itemAt is called by name through the meta-object, so the test needs no C++ type for
            // the menu.
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
            texts << (entry ? entry->property("text").toString() : QString());
        }
        return texts;
    };
    EXPECT_EQ(entries("subscription-edit-interval-menu"),
              (QStringList{"Manual", "Every hour", "Every 3 h", "Every 6 h", "Every 12 h", "Every day",
                           QString::fromUtf8("Other…")}));
    scene->click(QStringLiteral("subscription-edit-interval-other"));
    ASSERT_TRUE(waitForDialog(QStringLiteral("subscription-edit-interval-other-menu")));
    EXPECT_EQ(entries("subscription-edit-interval-other-menu"), (QStringList{"Every 3 days", "Every 7 days"}));
    scene->click(QStringLiteral("subscription-edit-interval-168"));
    // The choice closes the menu and changes the text in the dialog. The checks that follow show
    // that it has not reached the stored record yet.
    settle();
    EXPECT_EQ(textOf(QStringLiteral("subscription-edit-interval-text")), QStringLiteral("Every 7 days"));
    EXPECT_TRUE(storedIds() == QStringList{"A"});
    EXPECT_EQ(profiles().first().updateIntervalHours, 3) << "nothing is stored before Save";

    scene->click(QStringLiteral("subscription-edit-save"));
    ASSERT_TRUE(test::spinUntil([&] { return profiles().first().updateIntervalHours == 168; }));
    // The interval went from 3 to 168, which is a change, so the flag turns from false to true.
    EXPECT_TRUE(profiles().first().updateIntervalManual);
}

TEST_F(SubscriptionActions, AChangedLinkIsFetchedAgainUnderTheSameIdAndARefusedOneChangesNothing) {
    // The good answer suggests an interval of 12 hours. The stored record has 24, so the result
    // shows which of the two wins.
    SubscriptionHttpResponder host([](const QByteArray& head) {
        if (pathOf(head) == "/refused") {
            return SubscriptionHttpResponder::answer(200, "proxies: []\n", {{"x-subscription-disabled", "true"}});
        }
        return SubscriptionHttpResponder::answer(200, kServed, {{"profile-update-interval", "12"}});
    });
    start();
    SubscriptionProfile a = stored(QStringLiteral("A"), host.url(QStringLiteral("/old")), 24, true);
    // A leftover error from an earlier refresh, there to show that a successful fetch clears it.
    a.lastRefreshError = QStringLiteral("sub_expired");
    store(a);
    store(stored(QStringLiteral("B"), QStringLiteral("https://b.example/sub")));
    // Selected by id, so the test can check that the selection still fits after the record has
    // been replaced.
    test::await(container->notifier(selectedProfileIdProvider)->set(QStringLiteral("A")));
    open();

    // Refused: "Something went wrong", not the refusal's own text, and the record stays.
    scene->click(QStringLiteral("subscription-edit-A"));
    ASSERT_TRUE(waitForDialog(QStringLiteral("subscription-edit")));
    QObject* link = scene->object(QStringLiteral("subscription-edit-link"));
    // The field already holds the old link. Setting the property replaces the text as a whole,
    // where typing could add to it.
    link->setProperty("text", host.url(QStringLiteral("/refused")));
    scene->click(QStringLiteral("subscription-edit-save"));
    ASSERT_TRUE(test::spinUntil([&] { return toast() == QStringLiteral("Something went wrong"); })) << toast().toStdString();
    EXPECT_EQ(toastKind(), 2);
    // The order A, B shows that the record was not even stored again, since a save would have
    // moved A to the end.
    EXPECT_EQ(storedIds(), (QStringList{"A", "B"}));
    // Covers the old error, the interval and the flag too, because the whole record is compared.
    EXPECT_EQ(profiles().first(), a);

    // Fetched: the fresh configuration under the old id, the typed name, the chosen interval.
    scene->click(QStringLiteral("subscription-edit-A"));
    ASSERT_TRUE(waitForDialog(QStringLiteral("subscription-edit")));
    // The two leading spaces must not reach the stored address, which is compared without them
    // below.
    scene->object(QStringLiteral("subscription-edit-link"))->setProperty("text", QStringLiteral("  ") + host.url(QStringLiteral("/new")));
    scene->object(QStringLiteral("subscription-edit-name"))->setProperty("text", QString());
    scene->click(QStringLiteral("subscription-edit-save"));
    // Waits for the repository and for the provider, since the record is read from the provider
    // next.
    ASSERT_TRUE(test::spinUntil([&] { return storedIds() == QStringList{"B", "A"} && profiles().size() == 2 && profiles().last().id == "A"; }));
    const SubscriptionProfile edited = profiles().last();
    EXPECT_EQ(edited.id, QStringLiteral("A"));
    EXPECT_EQ(edited.url, host.url(QStringLiteral("/new")));
    // The stored configuration named node-A, so a match with the served text proves that the new
    // address was really fetched.
    EXPECT_EQ(edited.rawYaml, QString::fromUtf8(kServed));
    EXPECT_EQ(edited.name, a.name) << "a blank name keeps the old one";
    EXPECT_EQ(edited.updateIntervalHours, 24) << "the chosen interval, not the provider's";
    EXPECT_TRUE(edited.updateIntervalManual);
    EXPECT_EQ(edited.lastRefreshError, std::nullopt);
    // The id is unchanged, so the selection still finds the record although it has moved from
    // first to last place.
    EXPECT_EQ(selected(), QStringLiteral("A"));
    EXPECT_EQ(activeId(), QStringLiteral("A"));
}

// --- make active ------------------------------------------------------------------------------

TEST_F(SubscriptionActions, MakeActiveWhileDisconnectedOnlySelects) {
    start();
    store(stored(QStringLiteral("A"), QStringLiteral("https://a.example/sub")));
    store(stored(QStringLiteral("B"), QStringLiteral("https://b.example/sub")));
    open();
    // Nothing has been selected so far: the first stored subscription is the active one by
    // default.
    ASSERT_EQ(activeId(), QStringLiteral("A"));
    EXPECT_EQ(textOf(QStringLiteral("subscription-radio-tooltip-A")), QStringLiteral("active"));
    EXPECT_EQ(textOf(QStringLiteral("subscription-radio-tooltip-B")), QStringLiteral("Make active"));

    // Toast, selection and settings are checked after one wait, because the toast is expected only
    // when the rest is done.
    scene->click(QStringLiteral("subscription-radio-B"));
    ASSERT_TRUE(test::spinUntil([&] { return toast() == QStringLiteral("Subscription activated"); }));
    EXPECT_EQ(toastKind(), 1);
    EXPECT_EQ(selected(), QStringLiteral("B"));
    // The selection also has to reach the stored settings, not just the provider.
    EXPECT_EQ(settings()["selectedProfileId"], "B");
    // Without a running session no engine call is made at all, neither a connect nor a mode
    // change.
    EXPECT_TRUE(engine->calls().empty());
    EXPECT_EQ(container->read(connectedProfileIdProvider), std::nullopt);
    // Lets the bindings of the radio follow the new selection before its properties are read.
    settle();
    EXPECT_TRUE(scene->item(QStringLiteral("subscription-radio-B"))->property("active").toBool());
    EXPECT_EQ(textOf(QStringLiteral("subscription-radio-tooltip-B")), QStringLiteral("active"));
}

TEST_F(SubscriptionActions, TheRadioTakesTapsInItsCircleAndItsSquaresCornersAreTheCards) {
    start();
    store(stored(QStringLiteral("A"), QStringLiteral("https://a.example/sub")));
    store(stored(QStringLiteral("B"), QStringLiteral("https://b.example/sub")));
    open();
    QQuickItem* radio = scene->item(QStringLiteral("subscription-radio-B"));
    ASSERT_NE(radio, nullptr);
    const double side = radio->width();
    // A corner of the square, outside the circle of 18: the card's tap, which points at the radio.
    scene->click(radio, QPointF(1, 1));
    settle();
    // The request names the card and carries a count, here 1 for the first tap.
    EXPECT_EQ(container->read(radioAttentionProvider), (RadioAttention{QStringLiteral("B"), 1}));
    EXPECT_EQ(textOf(QStringLiteral("app-toast")), QStringLiteral("Activate this subscription to manage it"));
    EXPECT_EQ(selected(), std::nullopt) << "nothing was made active";

    // Just inside the circle, beside the square's edge: the radio makes the card active.
    scene->click(radio, QPointF(side / 2, side / 2 - 17 * side / 32));
    ASSERT_TRUE(test::spinUntil([&] { return toast() == QStringLiteral("Subscription activated"); }));
    EXPECT_EQ(selected(), QStringLiteral("B"));
}

TEST_F(SubscriptionActions, MakeActiveWhileConnectedReconnectsWithTheBypassRulesInTheCurrentMode) {
    start();
    const SubscriptionProfile a = stored(QStringLiteral("A"), QStringLiteral("https://a.example/sub"));
    const SubscriptionProfile b = stored(QStringLiteral("B"), QStringLiteral("https://b.example/sub"));
    store(a);
    store(b);
    // Stored before the session starts. The configuration sent on the reconnect is expected to
    // contain it.
    test::await(container->notifier(bypassRulesProvider)->addAll({BypassRule{BypassKind::domainSuffix, QStringLiteral("lan.example")}}));
    // connectTo() starts the session in rule mode, so "global" in the reconnect's calls shows that
    // the current mode was used and not the one the session began with.
    test::await(container->notifier(routingModeProvider)->set(RoutingMode::global));
    connectTo(a);
    open();

    scene->click(QStringLiteral("subscription-radio-B"));
    ASSERT_TRUE(test::spinUntil([&] { return toast() == QStringLiteral("Subscription activated"); }));
    EXPECT_EQ(selected(), QStringLiteral("B"));
    EXPECT_EQ(container->read(connectedProfileIdProvider), QStringLiteral("B"));
    const QStringList names = engine->callNames();
    // indexOf() gives -1 for a name that is missing, so the presence of "connect" is checked
    // before the order is compared.
    ASSERT_GE(names.indexOf("connect"), 0);
    EXPECT_LT(names.indexOf("disconnect"), names.indexOf("connect"));
    const auto connects = engine->callsOf(QStringLiteral("connect"));
    // connectTo() cleared its own connect, so exactly one is left: the reconnect to B.
    ASSERT_EQ(connects.size(), 1u);
    const QString config = connects.front().arguments.value(0);
    EXPECT_TRUE(config.contains("node-B"));
    EXPECT_TRUE(config.contains("lan.example"));
    // Rules are matched from the top and MATCH takes everything, so a user's rule placed after it
    // would have no effect.
    EXPECT_LT(config.indexOf("lan.example"), config.indexOf("MATCH,node-B")) << "the user's rules come first";
    const auto modes = engine->callsOf(QStringLiteral("setRoutingMode"));
    ASSERT_FALSE(modes.empty());
    // The last call counts, since it decides the mode the session ends up in.
    EXPECT_EQ(modes.back().arguments.value(0), QStringLiteral("global"));
}

TEST_F(SubscriptionActions, AFailedReconnectKeepsTheSelectionAndShowsNoToast) {
    start();
    const SubscriptionProfile a = stored(QStringLiteral("A"), QStringLiteral("https://a.example/sub"));
    store(a);
    store(stored(QStringLiteral("B"), QStringLiteral("https://b.example/sub")));
    connectTo(a);
    open();
    // Set after connectTo(), so the failure hits the reconnect and not the first connect.
    engine->failNext(QStringLiteral("connect"), std::runtime_error("core refused the configuration"));
    scene->click(QStringLiteral("subscription-radio-B"));
    // The attempt has to have been made before the state is checked, or the test could pass before
    // the switch began.
    ASSERT_TRUE(test::spinUntil([&] { return engine->callCount(QStringLiteral("connect")) == 1; }));
    ASSERT_TRUE(test::spinUntil([&] { return !container->read(isConnectedProvider); }));
    // A success message would come after the reconnect, so it gets time to appear wrongly.
    test::spinFor(50ms);
    // The selection is made independently of the session and is not taken back when the reconnect
    // fails.
    EXPECT_EQ(selected(), QStringLiteral("B"));
    EXPECT_EQ(toast(), QString());
    EXPECT_EQ(container->read(connectedProfileIdProvider), QStringLiteral("A")) << "no session runs on B";
}

TEST_F(SubscriptionActions, TwoQuickTapsEndWithTheSessionAndTheSelectionOnTheSecond) {
    start();
    const SubscriptionProfile a = stored(QStringLiteral("A"), QStringLiteral("https://a.example/sub"));
    store(a);
    store(stored(QStringLiteral("B"), QStringLiteral("https://b.example/sub")));
    store(stored(QStringLiteral("C"), QStringLiteral("https://c.example/sub")));
    connectTo(a);
    open();
    // Stops the first switch in the middle of its disconnect, so that the second tap is sure to
    // arrive while the first is unfinished.
    engine->hold(QStringLiteral("disconnect"));
    scene->click(QStringLiteral("subscription-radio-B"));
    ASSERT_TRUE(test::spinUntil([&] { return engine->waiting(QStringLiteral("disconnect")) == 1; }));
    scene->click(QStringLiteral("subscription-radio-C"));
    test::spinFor(50ms);
    // Two switches running side by side would show a second disconnect here already.
    EXPECT_EQ(engine->callCount(QStringLiteral("disconnect")), 1) << "the second waits for the first";
    // From here the first switch finishes with B, and only then does the second one begin.
    engine->release(QStringLiteral("disconnect"));

    ASSERT_TRUE(test::spinUntil([&] { return engine->callCount(QStringLiteral("connect")) == 2; }));
    // The id and the connected state are waited for separately, because the engine's connect call
    // is recorded before either of them has settled.
    ASSERT_TRUE(test::spinUntil([&] { return container->read(connectedProfileIdProvider) == QStringLiteral("C"); }));
    ASSERT_TRUE(test::spinUntil([&] { return container->read(isConnectedProvider); }));
    // The anchored pattern keeps just the two names, so calls such as setRoutingMode between them
    // do not matter.
    const QStringList order = engine->callNames().filter(QRegularExpression(QStringLiteral("^(dis)?connect$")));
    // Each switch is a complete pair. An order such as disconnect, disconnect, connect, connect
    // would mean the two had overlapped.
    EXPECT_EQ(order, (QStringList{"disconnect", "connect", "disconnect", "connect"}));
    EXPECT_TRUE(engine->callsOf(QStringLiteral("connect")).back().arguments.value(0).contains("node-C"));
    EXPECT_EQ(selected(), QStringLiteral("C"));
    EXPECT_EQ(activeId(), QStringLiteral("C"));
}

// --- card tap and pulse -----------------------------------------------------------------------

TEST_F(SubscriptionActions, TapsOnAnInactiveCardPulseItsRadioEachTimeAndTheActiveCardOpensItsServers) {
    start();
    store(stored(QStringLiteral("A"), QStringLiteral("https://a.example/sub")));
    store(stored(QStringLiteral("B"), QStringLiteral("https://b.example/sub")));
    store(stored(QStringLiteral("C"), QStringLiteral("https://c.example/sub")));
    open();
    const auto pulsing = [&](const char* id) {
        // The halo is visible only while a pulse runs, which makes its visibility the sign of a
        // pulse.
        return scene->item(QStringLiteral("subscription-radio-halo-") + QLatin1String(id))->isVisible();
    };
    ASSERT_FALSE(pulsing("B"));

    // The second tap repeats the same request for the same card. The growing count is what makes
    // it differ from the first, so the radio pulses again.
    for (int tap = 1; tap <= 2; ++tap) {
        scene->click(QStringLiteral("card-B"));
        // Updates the scene without moving animations on, so the pulse is seen near its start.
        scene->settle();
        EXPECT_TRUE(pulsing("B")) << "tap " << tap;
        EXPECT_FALSE(pulsing("C")) << "another card's request";
        EXPECT_FALSE(pulsing("A"));
        EXPECT_EQ(container->read(radioAttentionProvider), (RadioAttention{QStringLiteral("B"), tap}));
        EXPECT_EQ(textOf(QStringLiteral("app-toast")), QStringLiteral("Activate this subscription to manage it"));
        EXPECT_EQ(toastKind(), 0);
        // 1400 ms is just more than one run of 1300 ms. A pulse that repeated would still be
        // visible.
        scene->stepAnimations(1400);
        EXPECT_FALSE(pulsing("B")) << "one run of 1300 ms";
    }
    EXPECT_EQ(selected(), std::nullopt) << "a tap on the body makes nothing active";
    EXPECT_TRUE(serversOpened.isEmpty());

    // The active card opens its servers and never pulses, even for a request naming it.
    scene->click(QStringLiteral("card-A"));
    scene->settle();
    EXPECT_EQ(serversOpened, QStringList{"A"});
    // A tap on the active card makes no such request, so it is made directly here to check that
    // the radio itself ignores it.
    requestRadioAttention(*container, QStringLiteral("A"));
    scene->settle();
    EXPECT_FALSE(pulsing("A"));
}

TEST_F(SubscriptionActions, ThePulseDrawsTwoSpreadingRingsPerRun) {
    start();
    store(stored(QStringLiteral("A"), QStringLiteral("https://a.example/sub")));
    store(stored(QStringLiteral("B"), QStringLiteral("https://b.example/sub")));
    open();
    // The animation is moved only by the steps below, so their times add up from the start of the
    // pulse.
    scene->click(QStringLiteral("card-B"));
    QQuickItem* halo = scene->item(QStringLiteral("subscription-radio-halo-B"));
    QQuickItem* radio = scene->item(QStringLiteral("subscription-radio-B"));
    // m = (2v) mod 1: the diameter grows from 16 to 40 twice per 1300 ms.
    struct Step {
        int ms;
        double v;
    };
    // The steps add up: 325 / 1300 = 0.25, 650 / 1300 = 0.5 and 812 / 1300 = 0.625.
    const Step steps[] = {{325, 0.25}, {325, 0.5}, {162, 0.625}};
    for (const Step& s : steps) {
        scene->stepAnimations(s.ms);
        const double v = radio->property("pulse").toDouble();
        EXPECT_NEAR(v, s.v, 0.02);
        // Computed from the value read back, not from the expected one. At 0.5 the diameter jumps
        // from 40 to 16, and a tiny difference in time would otherwise compare the two ends of the
        // jump.
        const double m = std::fmod(2 * v, 1.0);
        // The three steps give m = 0.5, 0 and 0.25, so the widths are about 28, 16 and 22.
        EXPECT_NEAR(halo->width(), 16 + 24 * m, 0.8) << "at " << v;
    }
}

// --- refresh ----------------------------------------------------------------------------------

TEST_F(SubscriptionActions, ARunningRefreshShowsItsRingAndStaysDisabledAcrossLeavingTheScreen) {
    std::shared_ptr<std::atomic<bool>> slow = std::make_shared<std::atomic<bool>>(true);
    SubscriptionHttpResponder host([slow](const QByteArray& head) {
        auto answer = SubscriptionHttpResponder::answer(200, kServed);
        // Only A's answer is held back. B's comes at once, so its button can be used to compare.
        if (pathOf(head) == "/a" && slow->load()) {
            answer.delay = 1500ms;
        }
        return answer;
    });
    start();
    store(stored(QStringLiteral("A"), host.url(QStringLiteral("/a"))));
    store(stored(QStringLiteral("B"), host.url(QStringLiteral("/b"))));
    open();
    EXPECT_EQ(textOf(QStringLiteral("subscription-refresh-tooltip-A")), QStringLiteral("Refresh"));
    EXPECT_EQ(textOf(QStringLiteral("subscription-edit-tooltip-A")), QStringLiteral("Edit"));
    EXPECT_EQ(textOf(QStringLiteral("subscription-menu-tooltip-A")), QStringLiteral("Show menu"));

    scene->click(QStringLiteral("subscription-refresh-A"));
    // This stays well inside the 1500 ms of the delayed answer, so the refresh is still running at
    // the checks.
    settle();
    EXPECT_TRUE(shown("subscription-refresh-ring-A"));
    EXPECT_FALSE(enabled("subscription-refresh-A"));
    // The running set is kept per subscription, so a refresh of A must not block B.
    EXPECT_TRUE(enabled("subscription-refresh-B"));
    EXPECT_FALSE(shown("subscription-refresh-ring-B"));

    leave();
    // The buttons are new items now. The ring and the disabled state can only have come back from
    // the graph.
    comeBack();
    EXPECT_TRUE(shown("subscription-refresh-ring-A")) << "the set outlives the screen";
    EXPECT_FALSE(enabled("subscription-refresh-A"));
    EXPECT_TRUE(enabled("subscription-refresh-B"));

    // The scene is updated on each poll, because the button's state follows the set through a
    // binding.
    ASSERT_TRUE(test::spinUntil([&] {
        scene->settle();
        return enabled("subscription-refresh-A");
    }, 15s));
    EXPECT_FALSE(shown("subscription-refresh-ring-A"));
    // Coming back to the screen has not started the refresh a second time.
    EXPECT_EQ(host.requests().size(), 1) << "one refresh per card at a time";
    EXPECT_EQ(toast(), QString()) << "the screen it started on is gone";

    // On the screen that is shown, the outcome is told; an inactive card stays inactive.
    scene->click(QStringLiteral("subscription-refresh-B"));
    ASSERT_TRUE(test::spinUntil([&] { return toast() == QStringLiteral("Subscription updated"); }));
    EXPECT_EQ(toastKind(), 1);
    EXPECT_EQ(selected(), std::nullopt);
    EXPECT_EQ(activeId(), QStringLiteral("A"));
}

TEST_F(SubscriptionActions, ARefreshThatEndsAfterItsGraphIsGoneTouchesNothing) {
    // Shared with the handler, which may still be alive when the test's own locals are going away.
    // The flag is atomic in case the handler runs on another thread.
    std::shared_ptr<std::atomic<bool>> answered = std::make_shared<std::atomic<bool>>(false);
    SubscriptionHttpResponder host([answered](const QByteArray&) {
        auto answer = SubscriptionHttpResponder::answer(200, kServed);
        answer.delay = 600ms;
        // Set when the request is handled, which is before the 600 ms have passed. It tells the
        // test that the answer is on its way but has not arrived.
        answered->store(true);
        return answer;
    });
    start();
    store(stored(QStringLiteral("A"), host.url(QStringLiteral("/a"))));
    open();
    scene->click(QStringLiteral("subscription-refresh-A"));
    ASSERT_TRUE(test::spinUntil([&] { return answered->load(); }));
    // Confirms that the refresh is still running when the teardown begins; otherwise the test
    // would show nothing.
    EXPECT_TRUE(container->read(subscriptionRefreshingProvider).contains(QStringLiteral("A")));

    // The root goes with its graph while the answer is still on its way (a quit, a closed window).
    cards.reset();
    binding.reset();
    screenBinding.reset();
    scene.reset();
    // Disposed only after everything that listens to it or reads it has gone.
    container->dispose();
    container.reset();
    // The refresh ends now; the sanitizer build fails here on any touch of the graph that went.
    test::spinFor(1500ms);
}

TEST_F(SubscriptionActions, RefreshOutcomesAreToldByKind) {
    SubscriptionHttpResponder host([](const QByteArray& head) {
        const QByteArray path = pathOf(head);
        if (path == "/device") {
            return SubscriptionHttpResponder::answer(200, "proxies: []\n",
                                                     {{"x-hwid-max-devices-reached", "true"},
                                                      {"x-bound-device", "Office Mac"},
                                                      {"x-device-no", "2"}});
        }
        return SubscriptionHttpResponder::answer(200, kServed);
    });
    start();
    store(stored(QStringLiteral("D"), host.url(QStringLiteral("/device"))));
    store(stored(QStringLiteral("X"), host.url(QStringLiteral("/x"))));
    open();

    scene->click(QStringLiteral("subscription-refresh-D"));
    // The message is built from the two headers: the name of the bound device and its number, read
    // as 2.
    const QString named = english().subscriptionErrorDeviceLimitNamedNumbered(QStringLiteral("Office Mac"), 2);
    ASSERT_TRUE(test::spinUntil([&] { return toast() == named; })) << toast().toStdString();
    EXPECT_EQ(toastKind(), 2);
    // D was stored first but is now last: recording the error stores the record again at the end
    // of the list.
    EXPECT_EQ(profiles().last().lastRefreshError, QStringLiteral("sub_device_limit"));

    // A fetch that succeeds but cannot be stored (the list was closed meanwhile): no code to tell.
    container->read(subscriptionRepositoryProvider)->dispose();
    // The server answers this path with a good configuration, so the failure comes from the
    // disposed repository alone.
    scene->click(QStringLiteral("subscription-refresh-X"));
    ASSERT_TRUE(test::spinUntil([&] { return toast() == QStringLiteral("Something went wrong"); })) << toast().toStdString();
    EXPECT_EQ(toastKind(), 2);
    // The mark is removed after a failure too. If it stayed, the button would be disabled for
    // good.
    EXPECT_TRUE(container->read(subscriptionRefreshingProvider).isEmpty());
}

// --- copy link and remove ----------------------------------------------------------------------

TEST_F(SubscriptionActions, CopyLinkFillsTheClipboardWithoutActivatingTheCard) {
    start();
    store(stored(QStringLiteral("A"), QStringLiteral("https://a.example/sub")));
    // The address has a query, which must be copied along with the rest.
    store(stored(QStringLiteral("B"), QStringLiteral("https://b.example/sub?token=1")));
    open();
    scene->click(QStringLiteral("subscription-menu-B"));
    ASSERT_TRUE(waitForDialog(QStringLiteral("subscription-menu-popup-B")));
    EXPECT_EQ(textOf(QStringLiteral("subscription-menu-copy-B")), QStringLiteral("Copy link"));
    EXPECT_EQ(textOf(QStringLiteral("subscription-menu-remove-B")), QStringLiteral("Remove"));
    EXPECT_DOUBLE_EQ(scene->item(QStringLiteral("subscription-menu-copy-B"))->height(), 48);
    // The copy entry belongs to B, which is not active. Neither opening the menu nor choosing from
    // it may count as a tap on the card.
    scene->click(QStringLiteral("subscription-menu-copy-B"));
    ASSERT_TRUE(test::spinUntil([&] { return toast() == QStringLiteral("Link copied"); }));
    EXPECT_EQ(toastKind(), 1);
    // The recording writer holds exactly one text, so the link was written once.
    EXPECT_EQ(clipboard, QStringList{"https://b.example/sub?token=1"});
    EXPECT_EQ(activeId(), QStringLiteral("A"));
    EXPECT_EQ(selected(), std::nullopt);
}

TEST_F(SubscriptionActions, RemoveAsksFirstAndRemovingTheActiveOneLeavesTheSessionRunning) {
    start();
    SubscriptionProfile a = stored(QStringLiteral("A"), QStringLiteral("https://a.example/sub"));
    // The name contains markup characters, to show that the question prints them as they are
    // instead of formatting them.
    a.name = QStringLiteral("<b>Provider</b> & co");
    store(a);
    store(stored(QStringLiteral("B"), QStringLiteral("https://b.example/sub")));
    store(stored(QStringLiteral("C"), QStringLiteral("https://c.example/sub")));
    // An explicit selection, so that the end of the test can show what happens to it when its
    // record is removed.
    test::await(container->notifier(selectedProfileIdProvider)->set(QStringLiteral("A")));
    connectTo(a);
    open();

    // Dismissed (Escape): nothing removed.
    scene->click(QStringLiteral("subscription-menu-A"));
    ASSERT_TRUE(waitForDialog(QStringLiteral("subscription-menu-popup-A")));
    scene->click(QStringLiteral("subscription-menu-remove-A"));
    ASSERT_TRUE(waitForDialog(QStringLiteral("subscription-remove-confirm")));
    EXPECT_EQ(textOf(QStringLiteral("subscription-remove-text")),
              QStringLiteral("“<b>Provider</b> & co” and its link will be removed from this device. Copy the link first "
                             "if you might need it again."));
    // Plain text is required because the name comes from outside: with automatic detection the
    // tags could be read as rich text.
    EXPECT_EQ(scene->object(QStringLiteral("subscription-remove-text"))->property("textFormat").toInt(), Qt::PlainText);
    scene->key(Qt::Key_Escape);
    ASSERT_TRUE(test::spinUntil([&] { return !dialogOpen(QStringLiteral("subscription-remove-confirm")); }));
    // Time for a wrongly started removal to reach the repository before the list is checked.
    test::spinFor(50ms);
    EXPECT_EQ(storedIds(), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(toast(), QString());

    // Confirmed: removed; the selection still names it, so the first remaining one is active.
    scene->click(QStringLiteral("subscription-menu-A"));
    ASSERT_TRUE(waitForDialog(QStringLiteral("subscription-menu-popup-A")));
    scene->click(QStringLiteral("subscription-menu-remove-A"));
    ASSERT_TRUE(waitForDialog(QStringLiteral("subscription-remove-confirm")));
    scene->click(QStringLiteral("subscription-remove-confirm-button"));
    ASSERT_TRUE(test::spinUntil([&] { return toast() == QStringLiteral("Subscription removed"); }));
    EXPECT_EQ(toastKind(), 1);
    EXPECT_EQ(storedIds(), (QStringList{"B", "C"}));
    // The selection is left as it was, naming a record that is gone. activeId() then falls back to
    // the first remaining one, B.
    EXPECT_EQ(selected(), QStringLiteral("A"));
    EXPECT_EQ(activeId(), QStringLiteral("B"));
    EXPECT_TRUE(container->read(isConnectedProvider));
    // connectTo() cleared the earlier calls, so zero means that the removal itself did not touch
    // the session.
    EXPECT_EQ(engine->callCount(QStringLiteral("disconnect")), 0);
}

TEST_F(SubscriptionActions, RemoveOnAnInactiveCardKeepsTheActiveOne) {
    start();
    store(stored(QStringLiteral("A"), QStringLiteral("https://a.example/sub")));
    store(stored(QStringLiteral("B"), QStringLiteral("https://b.example/sub")));
    open();
    scene->click(QStringLiteral("subscription-menu-B"));
    ASSERT_TRUE(waitForDialog(QStringLiteral("subscription-menu-popup-B")));
    scene->click(QStringLiteral("subscription-menu-remove-B"));
    ASSERT_TRUE(waitForDialog(QStringLiteral("subscription-remove-confirm")));
    // The button for declining, where the test above used Escape: both have to leave the list as
    // it was.
    scene->click(QStringLiteral("subscription-remove-cancel"));
    ASSERT_TRUE(test::spinUntil([&] { return !dialogOpen(QStringLiteral("subscription-remove-confirm")); }));
    EXPECT_EQ(storedIds(), (QStringList{"A", "B"}));

    scene->click(QStringLiteral("subscription-menu-B"));
    ASSERT_TRUE(waitForDialog(QStringLiteral("subscription-menu-popup-B")));
    scene->click(QStringLiteral("subscription-menu-remove-B"));
    ASSERT_TRUE(waitForDialog(QStringLiteral("subscription-remove-confirm")));
    scene->click(QStringLiteral("subscription-remove-confirm-button"));
    // Polls the repository directly, as no toast is checked in this test.
    ASSERT_TRUE(test::spinUntil([&] { return storedIds() == QStringList{"A"}; }));
    EXPECT_EQ(activeId(), QStringLiteral("A"));
    // Removing a card neither selects it nor selects another one.
    EXPECT_EQ(selected(), std::nullopt);
}

// --- on the subscriptions screen --------------------------------------------------------------

class SubscriptionsScreenActions : public SubscriptionActions {
protected:
    // Gives null for a card that does not exist, which the tests use to see that a removed card
    // has gone.
    [[nodiscard]] QQuickItem* card(const QString& id) const {
        return scene->item(QStringLiteral("subscription-card-") + id);
    }
    [[nodiscard]] QPointF at(const QString& objectName) const {
        QQuickItem* item = scene->item(objectName);
        // Scene coordinates make items in different parents comparable. A missing item gives (-1,
        // -1).
        return item ? item->mapToScene({0, 0}) : QPointF(-1, -1);
    }
    /// Cards go with the list's next pass.
    bool waitForCards(const QStringList& ids) {
        // True once each named card is visible, their tops follow the given order, and the list
        // has as many records as names. It does not notice a card left over from a removed record,
        // so a test for removal has to wait for that separately.
        return test::spinUntil([&] {
            // Cards that were replaced wait for a deferred delete. Sending those events on each
            // poll keeps an old card from being found under the same name.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            scene->settle();
            QList<double> tops;
            for (const QString& id : ids) {
                QQuickItem* c = card(id);
                if (!c || !c->isVisible()) {
                    return false;
                }
                tops << c->mapToScene({0, 0}).y();
            }
            return std::is_sorted(tops.begin(), tops.end()) && profiles().size() == ids.size();
        });
    }
};

TEST_F(SubscriptionsScreenActions, TheHeaderAndEachCardHoldTheirControlsInOrder) {
    start();
    store(stored(QStringLiteral("A"), QStringLiteral("https://a.example/sub")));
    store(stored(QStringLiteral("B"), QStringLiteral("https://b.example/sub")));
    openScreen();
    EXPECT_EQ(scene->item(QStringLiteral("subscriptions-add")), nullptr) << "the screen's own buttons are gone";
    QQuickItem* actions = scene->item(QStringLiteral("subscriptions-header-actions"));
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(actions->isAncestorOf(scene->item(QStringLiteral("subs-add"))));
    // The scan button (where the host has a scanner) and "Add", nothing else.
    EXPECT_EQ(scene->item(QStringLiteral("subs-fetch-progress")), nullptr);
    // This item exists on a host without a scanner as well; it is only hidden there.
    EXPECT_TRUE(actions->isAncestorOf(scene->item(QStringLiteral("subs-scan-qr"))));
    EXPECT_EQ(textOf(QStringLiteral("subs-add")), QStringLiteral("Add"));
    EXPECT_LT(at(QStringLiteral("subscriptions-title")).x(), at(QStringLiteral("subs-add")).x());

    // Radio, name, edit, refresh, menu and, on the wide active card, the chevron, left to right.
    for (const char* id : {"A", "B"}) {
        const QString key = QString::fromLatin1(id);
        // Name prefixes in the expected order from left to right. Adding the card's id gives the
        // full object names.
        const QStringList row{"subscription-radio-", "subscription-name-", "subscription-edit-", "subscription-refresh-",
                              "subscription-menu-"};
        for (qsizetype i = 0; i < row.size(); ++i) {
            QQuickItem* item = scene->item(row[i] + key);
            ASSERT_NE(item, nullptr) << (row[i] + key).toStdString();
            EXPECT_TRUE(card(key)->isAncestorOf(item)) << (row[i] + key).toStdString();
            if (i > 0) {
                // Each control is compared with the one before it, which proves the order of the
                // whole row.
                EXPECT_LT(at(row[i - 1] + key).x(), at(row[i] + key).x()) << (row[i] + key).toStdString();
            }
        }
        // The point tests on the radio reckon with this size: a square of 32 inside a circle of
        // radius 18.
        EXPECT_EQ(scene->item(QStringLiteral("subscription-radio-") + key)->width(), 32);
    }
    EXPECT_TRUE(scene->item(QStringLiteral("subscription-radio-A"))->property("active").toBool());
    EXPECT_FALSE(scene->item(QStringLiteral("subscription-radio-B"))->property("active").toBool());
    // Only A is active here, and the chevron is the last control in its row.
    ASSERT_TRUE(shown("subscription-chevron-A"));
    EXPECT_LT(at(QStringLiteral("subscription-menu-A")).x(), at(QStringLiteral("subscription-chevron-A")).x());

    // Every icon of the controls is drawn by a font the application ships.
    const QFontMetricsF icons{QFont(QString::fromLatin1(kIconFamily))};
    const QFontMetricsF text{textFont(16)};
    for (const char* name : {"subs-add", "subs-scan-qr", "subscription-edit-A", "subscription-refresh-A", "subscription-menu-A",
                             "subscription-menu-copy-A", "subscription-menu-remove-A"}) {
        // The menu's entries are included though the menu is closed, so the lookup goes by object
        // and not by visible item.
        QObject* control = scene->object(QString::fromLatin1(name));
        ASSERT_NE(control, nullptr) << name;
        const QString glyph = control->property("glyph").toString();
        ASSERT_FALSE(glyph.isEmpty()) << name;
        // Icon characters may lie above U+FFFF, where a QChar holds only half of one. Converting
        // to UCS-4 gives the whole code point.
        const char32_t code = glyph.toUcs4().front();
        // Either font will do, since some of the controls may draw their sign from the text font.
        EXPECT_TRUE(icons.inFontUcs4(code) || text.inFontUcs4(code)) << name << " U+" << std::hex << unsigned(code);
    }
}

TEST_F(SubscriptionsScreenActions, AddFromTheHeaderGivesASecondActiveCard) {
    SubscriptionHttpResponder host(servedAfter(300ms));
    start();
    store(stored(QStringLiteral("1"), host.url()));
    openScreen();
    scene->click(QStringLiteral("subs-add"));
    ASSERT_TRUE(waitForDialog(QStringLiteral("subscription-add")));
    scene->type(QStringLiteral("subscription-add-link"), host.url());
    scene->click(QStringLiteral("subscription-add-continue"));
    ASSERT_TRUE(test::spinUntil([&] { return profiles().size() == 2; }));
    // The new id is generated, so it is read from the stored record and used to build the object
    // names below.
    const QString added = profiles().last().id;
    ASSERT_TRUE(waitForCards({QStringLiteral("1"), added}));
    // The card can be there before the selection has moved, so the active state is waited for
    // separately.
    ASSERT_TRUE(test::spinUntil([&] {
        scene->settle();
        return scene->item(QStringLiteral("subscription-radio-") + added)->property("active").toBool();
    }));
    EXPECT_TRUE(shown(QStringLiteral("subscription-chevron-") + added));
    // The chevron has moved with the active state: the first card, active until now, has lost its
    // own.
    EXPECT_FALSE(shown("subscription-chevron-1"));
}

TEST_F(SubscriptionsScreenActions, ACardsRadioMovesTheRunningSessionToItWithoutTheCardsOwnTap) {
    start();
    const SubscriptionProfile a = stored(QStringLiteral("A"), QStringLiteral("https://a.example/sub"));
    store(a);
    store(stored(QStringLiteral("B"), QStringLiteral("https://b.example/sub")));
    connectTo(a);
    openScreen();
    scene->click(QStringLiteral("subscription-radio-B"));
    ASSERT_TRUE(test::spinUntil([&] { return toast() == QStringLiteral("Subscription activated"); }));
    EXPECT_EQ(selected(), QStringLiteral("B"));
    EXPECT_EQ(container->read(connectedProfileIdProvider), QStringLiteral("B"));
    const auto connects = engine->callsOf(QStringLiteral("connect"));
    // Exactly one reconnect, so the tap was not handled twice.
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_TRUE(connects.front().arguments.value(0).contains("node-B"));
    // A tap that also reached the card would have left a request for B here.
    EXPECT_EQ(container->read(radioAttentionProvider), std::nullopt) << "the radio's tap is not the card's";
    settle();
    EXPECT_TRUE(scene->item(QStringLiteral("subscription-radio-B"))->property("active").toBool());
    EXPECT_TRUE(shown("subscription-chevron-B"));
    EXPECT_FALSE(shown("subscription-chevron-A"));
}

TEST_F(SubscriptionsScreenActions, ACardsButtonsAndMenuActOnThatCardOnly) {
    SubscriptionHttpResponder host([](const QByteArray&) { return SubscriptionHttpResponder::answer(200, kServed); });
    start();
    store(stored(QStringLiteral("A"), host.url(QStringLiteral("/a"))));
    store(stored(QStringLiteral("B"), host.url(QStringLiteral("/b"))));
    store(stored(QStringLiteral("C"), host.url(QStringLiteral("/c"))));
    openScreen();

    // Edit: the dialog holds B's record; saved, B's card shows the new name, last.
    scene->click(QStringLiteral("subscription-edit-B"));
    ASSERT_TRUE(waitForDialog(QStringLiteral("subscription-edit")));
    EXPECT_EQ(textOf(QStringLiteral("subscription-edit-name")), QStringLiteral("Sub B"));
    // Only the name is changed. The link stays the same, so this save must not fetch anything.
    scene->object(QStringLiteral("subscription-edit-name"))->setProperty("text", QStringLiteral("Home"));
    scene->click(QStringLiteral("subscription-edit-save"));
    // Saving stores B again at the end, hence A, C, B.
    ASSERT_TRUE(waitForCards({QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("B")}));
    EXPECT_EQ(textOf(QStringLiteral("subscription-name-B")), QStringLiteral("Home"));

    // Refresh: only C's address is fetched.
    scene->click(QStringLiteral("subscription-refresh-C"));
    ASSERT_TRUE(test::spinUntil([&] { return toast() == QStringLiteral("Subscription updated"); }));
    // One request in all: the edit before it sent none, and the refresh sent only its own.
    ASSERT_EQ(host.requests().size(), 1);
    EXPECT_EQ(pathOf(host.requests().front()), "/c");

    // Copy link, then remove, from B's menu.
    scene->click(QStringLiteral("subscription-menu-B"));
    ASSERT_TRUE(waitForDialog(QStringLiteral("subscription-menu-popup-B")));
    scene->click(QStringLiteral("subscription-menu-copy-B"));
    ASSERT_TRUE(test::spinUntil([&] { return toast() == QStringLiteral("Link copied"); }));
    EXPECT_EQ(clipboard, QStringList{host.url(QStringLiteral("/b"))});
    // The menu closed after the copy, so it has to be opened again for the removal.
    scene->click(QStringLiteral("subscription-menu-B"));
    ASSERT_TRUE(waitForDialog(QStringLiteral("subscription-menu-popup-B")));
    scene->click(QStringLiteral("subscription-menu-remove-B"));
    ASSERT_TRUE(waitForDialog(QStringLiteral("subscription-remove-confirm")));
    // The question uses the name given in the edit above, not the one B was first stored with.
    EXPECT_TRUE(textOf(QStringLiteral("subscription-remove-text")).startsWith(QStringLiteral("“Home”")));
    scene->click(QStringLiteral("subscription-remove-confirm-button"));
    ASSERT_TRUE(test::spinUntil([&] { return toast() == QStringLiteral("Subscription removed"); }));
    ASSERT_TRUE(waitForCards({QStringLiteral("A"), QStringLiteral("C")}));
    // waitForCards() checks only the cards it is given, so the disappearance of B's card is waited
    // for here.
    ASSERT_TRUE(test::spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        scene->settle();
        return card(QStringLiteral("B")) == nullptr;
    }));
    EXPECT_EQ(selected(), std::nullopt) << "none of it made a card active";
    EXPECT_TRUE(scene->item(QStringLiteral("subscription-radio-A"))->property("active").toBool());
}

TEST_F(SubscriptionsScreenActions, TappingAnInactiveCardPulsesItsRadioAndTheActiveCardOpensItsServers) {
    start();
    store(stored(QStringLiteral("A"), QStringLiteral("https://a.example/sub")));
    store(stored(QStringLiteral("B"), QStringLiteral("https://b.example/sub")));
    openScreen();
    QQuickItem* halo = scene->item(QStringLiteral("subscription-radio-halo-B"));
    ASSERT_NE(halo, nullptr);
    ASSERT_FALSE(halo->isVisible());
    // Below the top row, where the card itself takes the tap.
    scene->click(card(QStringLiteral("B")), QPointF(card(QStringLiteral("B"))->width() / 2, card(QStringLiteral("B"))->height() - 6));
    scene->settle();
    EXPECT_TRUE(halo->isVisible());
    EXPECT_EQ(textOf(QStringLiteral("app-toast")), QStringLiteral("Activate this subscription to manage it"));
    EXPECT_EQ(selected(), std::nullopt);
    EXPECT_TRUE(serversOpened.isEmpty());

    scene->click(card(QStringLiteral("A")), QPointF(card(QStringLiteral("A"))->width() / 2, card(QStringLiteral("A"))->height() - 6));
    // The full settle() may be used here, since no running pulse has to be caught: the active
    // card's halo has to stay hidden.
    settle();
    EXPECT_EQ(serversOpened, QStringList{"A"});
    EXPECT_FALSE(scene->item(QStringLiteral("subscription-radio-halo-A"))->isVisible());
}

} // namespace
} // namespace tarvel
