// The welcome screen over the real state graph in an offscreen window: the real subscription
// service against a loopback provider, the subscription file in a temporary folder, a clipboard
// of the test's own.

#include "answer_gate.h"
#include "catalogues.h"
#include "core_test_support/subscription_http_responder.h"
#include "data/application/base_providers.h"
#include "data/navigation/nav_selection_notifier.h"
#include "data/subscriptions/subscription_providers.h"
#include "i18n/app_localizations.h"
#include "provider_graph_fixture.h"
#include "support/scene_page.h"
#include "subscription/subscription_exception.h"
#include "subscription/subscription_repository.h"
#include "texts/subscription_error_text.h"
#include "ui/launch/clipboard_reader.h"
#include "ui/launch/launch_context.h"
#include "ui/launch/onboarding_view_model.h"
#include "ui/routing/action_context.h"
#include "ui/shell/shell_context.h"

#include <QDir>
#include <QQuickItem>
#include <gtest/gtest.h>

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using test::english;
using test::SubscriptionHttpResponder;

// One server and one rule that sends everything to it, which is enough for the real service to
// accept and store the subscription.
const QByteArray kConfig = "proxies:\n  - {name: a, type: ss, server: 127.0.0.1, port: 1}\nrules:\n  - MATCH,a\n";

// Members left unset mean no site, no scanner and the real import and scan.
struct WelcomeSetup {
    std::optional<QString> site;
    bool qrScan = false;
    /// Replaces the real import when set; the scan of the test's own.
    WelcomeActions actions;
};

// start() builds the container, the scene, the bindings and then the screen. Tests act through the
// scene's items or straight on the view model, and read the outcome from the screen, the
// repository and the lists of refusals and opened pages kept here.
class WelcomeScreen : public test::ProviderGraphTest, public test::ScenePage {
protected:
    // The reverse of the order in start(): both bindings were built on the scene's engine, so they
    // go before the scene.
    ~WelcomeScreen() override {
        launch.reset();
        shell.reset();
        scene.reset();
    }

    void start(WelcomeSetup setup = WelcomeSetup()) {
        // The module has to be registered before loadQml can resolve the import of Tarvel.App.
        test::registerAppQmlModules();
        settleGrabs = false;
        BrandConfig brand = BrandConfig::builtIn();
        // The ampersand has a meaning of its own in markup, so the format help, which carries this
        // name, is tested with a character that must come out literally.
        brand.name = QStringLiteral("Tarvel & Co");
        brand.site = setup.site;
        PlatformCapabilities capabilities = hostPlatformCapabilities();
        capabilities.supportsQrScan = setup.qrScan;
        // The clipboard override reads the member when it is called, so a test can change the
        // clipboard after start().
        make({brandConfigProvider.overrideWithValue(brand),
              platformCapabilitiesProvider.overrideWithValue(capabilities),
              clipboardReaderProvider.overrideWithValue(ClipboardReader([this] { return clipboard; }))});
        scene = std::make_unique<test::QmlScene>(QSize(900, 700));
        // Starts from the real actions. The refusal dialog and the opening of pages are replaced
        // in every test by recorders that finish at once, so neither can hold up a submit; import
        // and scan are replaced only when the setup brings its own.
        WelcomeActions actions = welcomeActionsFor(*container);
        if (setup.actions.importSubscription) {
            actions.importSubscription = setup.actions.importSubscription;
        }
        actions.showRefusal = [this](std::shared_ptr<ActionContext>, SubscriptionException e) -> QCoro::Task<void> {
            refusals << e.code();
            co_return;
        };
        if (setup.actions.scan) {
            actions.scan = setup.actions.scan;
        }
        actions.openProviderPage = [this](std::shared_ptr<ActionContext>, QString page) -> QCoro::Task<void> {
            opened << page;
            co_return;
        };
        // Both bindings exist before the QML is loaded, because the screen evaluates its
        // expressions while loading.
        shell = std::make_unique<ShellContextBinding>(scene->engine(), *container);
        launch = std::make_unique<LaunchContextBinding>(scene->engine(), *container, std::move(actions));
        ASSERT_NE(scene->loadQml("import QtQuick\nimport Tarvel.App\nOnboardingScreen { DialogHost {} }\n"), nullptr)
            << scene->lastErrors().toStdString();
        settle();
    }

    [[nodiscard]] OnboardingViewModel* model() const {
        return qobject_cast<OnboardingViewModel*>(scene->root()->property("viewModel").value<QObject*>());
    }
    // The dialog object may not exist yet, which counts as closed, so this can be polled from the
    // moment of the submit.
    [[nodiscard]] bool dialogOpen() const {
        QObject* dialog = scene->object(QStringLiteral("wizard-format-help"));
        return dialog && dialog->property("opened").toBool();
    }
    // The focus is set first because a key goes to the item that has it; after a click that would
    // be elsewhere.
    void pressEnterInField() {
        scene->item(QStringLiteral("wizard-sub-field"))->forceActiveFocus();
        scene->key(Qt::Key_Return);
    }
    [[nodiscard]] QList<SubscriptionProfile> stored() const {
        return test::await(container->read(subscriptionRepositoryProvider)->getAll());
    }

    QString clipboard;
    QStringList refusals;
    QStringList opened;
    std::unique_ptr<ShellContextBinding> shell;
    std::unique_ptr<LaunchContextBinding> launch;
};

TEST_F(WelcomeScreen, EnterInAnEmptyFieldTakesTheClipboardAndStoresAndSelectsTheSubscription) {
    SubscriptionHttpResponder provider(
        [](const QByteArray&) { return SubscriptionHttpResponder::answer(200, kConfig, {{"profile-title", "Home"}}); });
    start();
    // Starts away from home, so that the later check for home proves the import changed the
    // selection.
    container->notifier(navSelectionProvider)->setState(NavId::settings);

    // Only white space on the clipboard: nothing happens, no message.
    clipboard = QStringLiteral("  \n\t");
    pressEnterInField();
    settle();
    EXPECT_TRUE(provider.requests().isEmpty());
    EXPECT_FALSE(model()->busy());
    EXPECT_EQ(textOf(QStringLiteral("wizard-sub-error")), "");

    clipboard = QStringLiteral("  ") + provider.url() + QStringLiteral("\n");
    pressEnterInField();
    // Checked without waiting: the address is in the field, trimmed of the spaces and newline
    // around it, as soon as the key press returns.
    EXPECT_EQ(textOf(QStringLiteral("wizard-sub-field")), provider.url());
    ASSERT_TRUE(test::spinUntil([&] { return !model()->submitting(); }));
    EXPECT_EQ(provider.requests().size(), 1);

    const QList<SubscriptionProfile> list = stored();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.front().url, provider.url());
    // The selection is checked twice, in the running state and in the saved settings.
    EXPECT_EQ(test::await(container->future(selectedProfileIdProvider)), list.front().id);
    EXPECT_EQ(settings().value("selectedProfileId", ""), list.front().id.toStdString());
    EXPECT_EQ(container->read(navSelectionProvider), NavId::home);
    EXPECT_EQ(textOf(QStringLiteral("wizard-sub-error")), "");

    // The shell is built behind the screen now: it stays busy, and a second press imports nothing.
    settle();
    EXPECT_TRUE(model()->busy());
    EXPECT_FALSE(scene->item(QStringLiteral("wizard-sub-continue"))->isEnabled());
    // Two ways in: the key goes through the screen, while submit() on the model passes by the
    // disabled controls, so the model itself has to ignore it.
    pressEnterInField();
    model()->submit();
    settle();
    // A wrongly started import would need a moment to reach the provider, so time is given before
    // the requests are counted.
    test::spinFor(50ms);
    EXPECT_EQ(provider.requests().size(), 1);
    EXPECT_EQ(stored().size(), 1);
}

TEST_F(WelcomeScreen, ADocumentThatIsNoSubscriptionShowsItsTextThenTheFormatHelpNamingTheBrand) {
    SubscriptionHttpResponder provider([](const QByteArray&) {
        // The status is 200, so it is the content and not an HTTP error that makes the service
        // turn the answer down.
        return SubscriptionHttpResponder::answer(200, "<html>login</html>", {{"Content-Type", "text/html"}});
    });
    start();
    scene->type(QStringLiteral("wizard-sub-field"), provider.url());
    scene->click(QStringLiteral("wizard-sub-continue"));
    ASSERT_TRUE(test::spinUntil([&] { return dialogOpen(); }));

    EXPECT_EQ(textOf(QStringLiteral("wizard-sub-error")),
              subscriptionErrorText(english(), QStringLiteral("sub_not_a_subscription")));
    EXPECT_TRUE(shown(QStringLiteral("wizard-sub-error")));
    EXPECT_EQ(textOf(QStringLiteral("wizard-format-help-text")),
              english().welcomeFormatHelpText(QStringLiteral("Tarvel & Co")));
    // As plain text, a brand name holding "&" or "<" is shown as written.
    EXPECT_EQ(scene->object(QStringLiteral("wizard-format-help-text"))->property("textFormat").toInt(),
              Qt::PlainText);
    // Here the two states part: busy ends once the import has failed, while submitting lasts until
    // the dialog is dismissed.
    EXPECT_FALSE(model()->busy());
    EXPECT_TRUE(model()->submitting()) << "the submit waits for the dialog";

    scene->click(QStringLiteral("wizard-format-help-ok"));
    ASSERT_TRUE(test::spinUntil([&] { return !model()->submitting(); }));
    EXPECT_FALSE(dialogOpen());
    EXPECT_TRUE(refusals.isEmpty()) << "no provider page named";
    EXPECT_TRUE(stored().isEmpty());
    // The field keeps the address for a correction.
    EXPECT_EQ(textOf(QStringLiteral("wizard-sub-field")), provider.url());
}

// As a keyboard user meets it: Return submits the field, the format help opens, and the key that
// submitted dismisses it again.
TEST_F(WelcomeScreen, TheFormatHelpOpenedFromTheKeyboardClosesWithReturnOrEnter) {
    SubscriptionHttpResponder provider([](const QByteArray&) {
        return SubscriptionHttpResponder::answer(200, "<html>login</html>", {{"Content-Type", "text/html"}});
    });
    start();
    scene->type(QStringLiteral("wizard-sub-field"), provider.url());
    // Return is the main key and Enter the one on the keypad. The field keeps its address after a
    // failure, so the second round can submit it again without typing.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        pressEnterInField();
        ASSERT_TRUE(test::spinUntil([&] { return dialogOpen(); }));
        // Lets the focus settle on the OK button; a key sent before that could still go to the
        // field.
        settle();
        EXPECT_TRUE(scene->item(QStringLiteral("wizard-format-help-ok"))->hasActiveFocus());
        scene->key(key);
        ASSERT_TRUE(test::spinUntil([&] { return !model()->submitting(); }));
        // Moves the animations on, so that a closing transition does not leave the dialog looking
        // open.
        scene->stepAnimations(1000);
        EXPECT_FALSE(dialogOpen());
    }
    // One request for each round: the key that dismissed the dialog did not also submit the field
    // again.
    EXPECT_EQ(provider.requests().size(), 2);
}

TEST_F(WelcomeScreen, ARefusalNamingTheProvidersPageShowsTheRefusalDialog) {
    SubscriptionHttpResponder provider([](const QByteArray&) {
        // The answer is again a 200, and the headers mark it as expired. The page address among
        // them is what sets this case apart from the HTML one, where no refusal is recorded.
        return SubscriptionHttpResponder::answer(
            200, "proxies: []\n",
            {{"x-subscription-expired", "true"}, {"profile-web-page-url", "https://provider.example/me"}});
    });
    start();
    model()->setText(provider.url());
    model()->submit();
    ASSERT_TRUE(test::spinUntil([&] { return !model()->submitting(); }));
    EXPECT_EQ(refusals, QStringList{QStringLiteral("sub_expired")});
    EXPECT_EQ(textOf(QStringLiteral("wizard-sub-error")), subscriptionErrorText(english(), QStringLiteral("sub_expired")));
    EXPECT_FALSE(dialogOpen()) << "no format help for a refusal";
    EXPECT_TRUE(stored().isEmpty());
}

// The consent question is open while the import waits: busy is off, but the submit still runs.
TEST_F(WelcomeScreen, ARefusedInsecureConsentShowsItsTextAndASecondPressMeanwhileIsIgnored) {
    test::AnswerGate consent;
    int imports = 0;
    WelcomeSetup setup;
    // The action holds references to locals of the test, and the fixture that keeps it outlives
    // them. The gate must therefore be opened and the submit must end before the test returns.
    setup.actions.importSubscription = [&](std::shared_ptr<ActionContext>, QString,
                                           std::function<void()> onAsk) -> QCoro::Task<SubscriptionProfile> {
        ++imports;
        // Tells the model that a question is being put to the user, which turns busy off while the
        // import is still waiting.
        onAsk();
        auto asking = consent.wait();
        co_await asking;
        throw SubscriptionException(QStringLiteral("sub_insecure_url"));
    };
    start(setup);
    scene->type(QStringLiteral("wizard-sub-field"), QStringLiteral("http://provider.example/sub"));
    scene->click(QStringLiteral("wizard-sub-continue"));
    // One waiter means the import has got as far as the question; looking earlier could still find
    // it busy.
    ASSERT_TRUE(test::spinUntil([&] { return consent.waiting() == 1; }));
    settle();
    EXPECT_FALSE(model()->busy());
    EXPECT_TRUE(scene->item(QStringLiteral("wizard-sub-continue"))->isEnabled());
    EXPECT_TRUE(scene->item(QStringLiteral("wizard-sub-field"))->isEnabled());

    // The button and the field are both enabled now, so only the submit that is still running can
    // keep these two presses from starting a second import.
    scene->click(QStringLiteral("wizard-sub-continue"));
    pressEnterInField();
    settle();
    EXPECT_EQ(imports, 1);

    // This import throws whatever the answer is; the gate only decides when.
    consent.open(false);
    ASSERT_TRUE(test::spinUntil([&] { return !model()->submitting(); }));
    EXPECT_EQ(textOf(QStringLiteral("wizard-sub-error")),
              subscriptionErrorText(english(), QStringLiteral("sub_insecure_url")));
    EXPECT_FALSE(model()->busy());
    EXPECT_FALSE(dialogOpen());
}

TEST_F(WelcomeScreen, AFailingStoreSaysSomethingWentWrongAndKeepsTheAddress) {
    SubscriptionHttpResponder provider([](const QByteArray&) { return SubscriptionHttpResponder::answer(200, kConfig); });
    // A folder where the store writes its temporary file: the write fails.
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("subscriptions.json.tmp/in-the-way")));
    start();
    model()->setText(provider.url());
    model()->submit();
    ASSERT_TRUE(test::spinUntil([&] { return !model()->submitting(); }));
    // A failed write carries no subscription code to look a text up by, so the general message is
    // shown.
    EXPECT_EQ(textOf(QStringLiteral("wizard-sub-error")), "Something went wrong");
    EXPECT_EQ(textOf(QStringLiteral("wizard-sub-field")), provider.url());
    EXPECT_FALSE(model()->busy());
}

TEST_F(WelcomeScreen, TheContinueButtonReadsPasteContinueOrSpinsWhileBusy) {
    test::AnswerGate answer;
    WelcomeSetup setup;
    setup.actions.importSubscription = [&](std::shared_ptr<ActionContext>, QString,
                                           std::function<void()>) -> QCoro::Task<SubscriptionProfile> {
        auto waiting = answer.wait();
        co_await waiting;
        // Not a SubscriptionException, so the end of this test also covers the general message for
        // an unexpected error.
        throw std::runtime_error("offline");
    };
    start(setup);
    QQuickItem* button = scene->item(QStringLiteral("wizard-sub-continue"));
    EXPECT_EQ(button->property("text").toString(), "Paste and continue");
    EXPECT_TRUE(shown(QStringLiteral("wizard-sub-paste-glyph")));
    {
        // The clipboard stands before the label, both in the middle of the button.
        (void)scene->grab();
        // A frame has just been drawn, so the layout is done and the rectangles are current.
        const QRectF glyph = rectOf(QStringLiteral("wizard-sub-paste-glyph"));
        const QRectF label = rectOf(QStringLiteral("wizard-sub-continue-label"));
        const QRectF whole = rectOf(QStringLiteral("wizard-sub-continue"));
        // A rectangle without a size intersects nothing, so the next check would pass on a label
        // that was never laid out.
        ASSERT_FALSE(label.isEmpty());
        EXPECT_FALSE(glyph.intersects(label)) << "glyph " << glyph.x() << ".." << glyph.right() << ", label "
                                              << label.x() << ".." << label.right();
        EXPECT_NEAR(label.left() - glyph.right(), 8, 0.5);
        // Equal margins mean that glyph and label are centred as a pair. In a button from 0 to
        // 200, a glyph at 50..66 and a label at 74..150 leave the gap of 8 and 50 on either side.
        EXPECT_NEAR(glyph.left() - whole.left(), whole.right() - label.right(), 1.0);
    }

    scene->type(QStringLiteral("wizard-sub-field"), QStringLiteral("   "));
    settle();
    EXPECT_EQ(button->property("text").toString(), "Paste and continue") << "white space counts as empty";
    scene->type(QStringLiteral("wizard-sub-field"), QStringLiteral("https://p.example/s"));
    settle();
    EXPECT_EQ(button->property("text").toString(), "Continue");
    EXPECT_FALSE(shown(QStringLiteral("wizard-sub-paste-glyph")));

    // This import never calls its callback, so busy stays on for the whole wait and the controls
    // stay disabled, unlike during the consent question.
    scene->click(button);
    ASSERT_TRUE(test::spinUntil([&] { return answer.waiting() == 1; }));
    settle();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(shown(QStringLiteral("wizard-sub-spinner")));
    EXPECT_FALSE(scene->item(QStringLiteral("wizard-sub-field"))->isEnabled());

    answer.open(true);
    ASSERT_TRUE(test::spinUntil([&] { return !model()->submitting(); }));
    settle();
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(shown(QStringLiteral("wizard-sub-spinner")));
    EXPECT_EQ(textOf(QStringLiteral("wizard-sub-error")), "Something went wrong");
}

TEST_F(WelcomeScreen, NoScanButtonOnMacosAndNoGetALinkWithoutASite) {
    // The default setup switches scanning off and clears the site, whatever the host and the
    // built-in brand offer.
    start();
    EXPECT_FALSE(shown(QStringLiteral("wizard-sub-scan")));
    EXPECT_FALSE(shown(QStringLiteral("wizard-get-link")));
    // Something that must be visible: it shows that the screen did load, so the two missing
    // buttons are not just the result of an empty scene.
    EXPECT_TRUE(shown(QStringLiteral("welcome-language-picker")));
}

TEST_F(WelcomeScreen, WhereAScannerExistsTheScanButtonOpensTheScanPageAndItsAddressIsImported) {
    SubscriptionHttpResponder provider([](const QByteArray&) { return SubscriptionHttpResponder::answer(200, kConfig); });
    WelcomeSetup setup;
    setup.qrScan = true;
    start(setup);
    ASSERT_TRUE(shown(QStringLiteral("wizard-sub-scan")));
    // No scan action is given, so the real one runs and has to open its page.
    scene->click(QStringLiteral("wizard-sub-scan"));
    ASSERT_TRUE(test::spinUntil([&] { return scene->item(QStringLiteral("qr-scan-screen")) != nullptr; }));
    settle();
    // Stands in for the camera by raising the detection by name. The name and the QVariant
    // argument must match what the item declares, or the call finds nothing and the wait below
    // runs out.
    QMetaObject::invokeMethod(scene->item(QStringLiteral("qr-scanner-view")), "detected",
                              Q_ARG(QVariant, QVariant(QVariantList{provider.url()})));
    ASSERT_TRUE(test::spinUntil([&] { return stored().size() == 1; }));
    EXPECT_EQ(textOf(QStringLiteral("wizard-sub-field")), provider.url());
    // The scan alone started the import: there was no press on the continue button, and one
    // request was made.
    EXPECT_EQ(provider.requests().size(), 1);
}

TEST_F(WelcomeScreen, AScannedAddressIsSubmittedAndTheSiteOpens) {
    SubscriptionHttpResponder provider([](const QByteArray&) { return SubscriptionHttpResponder::answer(200, kConfig); });
    WelcomeSetup setup;
    setup.site = QStringLiteral("https://brand.example");
    setup.qrScan = true;
    // Finishes at once with the address, so no scan page opens and only what the screen does with
    // the result is tested.
    setup.actions.scan = [&provider](std::shared_ptr<ActionContext>) -> QCoro::Task<std::optional<QUrl>> {
        co_return QUrl(provider.url());
    };
    start(setup);
    ASSERT_TRUE(shown(QStringLiteral("wizard-sub-scan")));
    EXPECT_EQ(textOf(QStringLiteral("wizard-sub-scan")), "Scan QR code");
    scene->click(QStringLiteral("wizard-get-link"));
    // The brand's site goes through the same action as a provider's page, so the recorder in
    // start() catches it.
    ASSERT_TRUE(test::spinUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened.front(), "https://brand.example");

    scene->click(QStringLiteral("wizard-sub-scan"));
    ASSERT_TRUE(test::spinUntil([&] { return stored().size() == 1; }));
    EXPECT_EQ(textOf(QStringLiteral("wizard-sub-field")), provider.url());
}

} // namespace
} // namespace tarvel
