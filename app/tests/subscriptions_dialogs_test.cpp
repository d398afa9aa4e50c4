// The refusal dialog, the consent to an unprotected address and the import that asks for it,
// over the real state graph and the real SubscriptionService in an offscreen window.

#include "subscriptions_fixture.h"
#include "ui/routing/action_context.h"
#include "ui/subscriptions/subscription_dialogs.h"

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using test::Toast;

const QString kPage = QStringLiteral("https://provider.example/account");

// The device name and the number 3 appear in the dialog text for the default code, as “MacBook”
// and №3. The status is 200, so the refusal is told by its code and not by an HTTP error.
SubscriptionException refusal(std::optional<QString> page, QString code = QStringLiteral("sub_device_limit")) {
    return SubscriptionException(std::move(code), 200, std::move(page), QStringLiteral("MacBook"), std::nullopt, 3);
}

// Turns the outcome of a task into something a test can compare: the code of a
// SubscriptionException, or an empty optional if the task succeeded. The task is moved from, so it
// can be asked only once. An exception of another type passes through and fails the test.
template <typename T>
std::optional<QString> failureCode(QCoro::Task<T>& task) {
    try {
        (void)test::await(std::move(task));
    } catch (const SubscriptionException& e) {
        return e.code();
    }
    return std::nullopt;
}

class SubscriptionDialogs : public test::SubscriptionsFixture {
protected:
    // The dialogs need a view to belong to, but nothing from it, so an empty item is enough.
    void SetUp() override {
        start();
        load(QStringLiteral("Item {}"));
    }
    // Built anew from the current view on each call. Once removeView() has run, view() is null, so
    // a test that needs a context from before has to keep it.
    std::shared_ptr<ActionContext> context() { return subscriptionActionContext(view(), *container); }
    /// Waits until the dialog is open (or the time is up).
    bool waitOpen(const QString& objectName) {
        return test::spinUntil([&] {
            settle();
            return dialogOpen(objectName);
        });
    }
};

TEST_F(SubscriptionDialogs, ARefusalWithoutAPageOpensNothing) {
    // That the await returns is part of the test: with a dialog open, the task would wait for
    // somebody to close it.
    test::await(showSubscriptionRefusal(context(), *container, refusal(std::nullopt)));
    settle();
    EXPECT_EQ(scene->object(QStringLiteral("subscription-refusal")), nullptr);
}

TEST_F(SubscriptionDialogs, RefusalDialogClosesOnlyOnceThePageOpened) {
    browserOpens = false;
    // The task is kept and not awaited yet. A QCoro task starts running at once, so the dialog
    // opens while the test goes on to click in it.
    auto showing = showSubscriptionRefusal(context(), *container, refusal(kPage));
    ASSERT_TRUE(waitOpen(QStringLiteral("subscription-refusal")));
    EXPECT_EQ(textOf(QStringLiteral("subscription-refusal-text")),
              "This subscription is already in use by “MacBook” — №3 in your provider's account. Release that "
              "device there, or ask for a new link.");
    EXPECT_EQ(textOf(QStringLiteral("subscription-refusal-page")), "Open my account");
    EXPECT_EQ(textOf(QStringLiteral("subscription-refusal-ok")), "OK");

    click(QStringLiteral("subscription-refusal-page"));
    ASSERT_TRUE(test::spinUntil([&] { return !toasts.isEmpty(); }));
    // The recording browser notes the address even when it reports a failure, so one entry here
    // means one attempt.
    EXPECT_EQ(opened, QStringList{kPage});
    EXPECT_EQ(toasts, (QList<Toast>{{"Something went wrong", AppToastKind::error}}));
    EXPECT_TRUE(dialogOpen(QStringLiteral("subscription-refusal"))) << "not opened: the dialog stays";

    browserOpens = true;
    click(QStringLiteral("subscription-refusal-page"));
    // Nobody presses OK here, so the task can finish only because the page opened and the dialog
    // closed itself.
    test::await(std::move(showing));
    EXPECT_EQ(opened.size(), 2);
    // Still the message from the failed attempt; the successful one adds none.
    EXPECT_EQ(toasts.size(), 1);
}

TEST_F(SubscriptionDialogs, RefusalDialogInRussianClosesWithOkAndNeverOpensAForeignAddress) {
    russian();
    // A page address is present, so the dialog opens; the address is judged only when the button
    // is pressed.
    auto showing = showSubscriptionRefusal(context(), *container,
                                           refusal(QStringLiteral("javascript:alert(1)"), QStringLiteral("sub_disabled")));
    ASSERT_TRUE(waitOpen(QStringLiteral("subscription-refusal")));
    EXPECT_EQ(textOf(QStringLiteral("subscription-refusal-text")),
              u"Провайдер отключил доступ по\u00A0этой подписке. Откройте кабинет и\u00A0разберитесь с\u00A0поддержкой."_qs);
    // Written as escapes because these two Cyrillic letters look just like the Latin ones of the
    // English button.
    EXPECT_EQ(textOf(QStringLiteral("subscription-refusal-ok")), u"\u041E\u041A"_qs) << "Cyrillic letters";
    click(QStringLiteral("subscription-refusal-page"));
    ASSERT_TRUE(test::spinUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_TRUE(opened.isEmpty()) << "only http and https addresses reach the browser";
    EXPECT_EQ(toasts.front().text, u"Что-то пошло не\u00A0так"_qs);

    // The failed page button left the dialog open, so OK is still there to end the task.
    click(QStringLiteral("subscription-refusal-ok"));
    test::await(std::move(showing));
}

TEST_F(SubscriptionDialogs, ImportPassesEveryFailureButTheInsecureOneWithoutAsking) {
    // Counts the calls of the callback that goes with the question about an unprotected address.
    // It has to stay at 0 through all three imports.
    int asked = 0;
    transport->answers.insert(QStringLiteral("https://provider.example/missing"), [] {
        SubscriptionHttpResponse r;
        r.status = 404;
        return r;
    }());
    transport->answers.insert(QStringLiteral("https://provider.example/sub"), test::served());
    auto missing = importSubscriptionWithConsent(context(), *container, QStringLiteral("https://provider.example/missing"),
                                                 [&] { ++asked; });
    EXPECT_EQ(failureCode(missing), "sub_not_found");
    // The table has no entry for this text and would have failed with sub_fetch_failed. The other
    // code shows that the address was rejected before any fetch.
    auto local = importSubscriptionWithConsent(context(), *container, QStringLiteral("not a link"), [&] { ++asked; });
    EXPECT_EQ(failureCode(local), "sub_invalid_url");

    const SubscriptionProfile fetched = test::await(
        importSubscriptionWithConsent(context(), *container, QStringLiteral("https://provider.example/sub"), [&] { ++asked; }));
    EXPECT_EQ(fetched.url, "https://provider.example/sub");
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(scene->object(QStringLiteral("insecure-subscription")), nullptr);
    EXPECT_TRUE(stored().isEmpty()) << "the import stores nothing";
}

TEST_F(SubscriptionDialogs, InsecureAddressAsksAndOnlyAnAgreementFetches) {
    const QString address = QStringLiteral("http://provider.example/sub");
    transport->answers.insert(address, test::served());
    struct Case {
        const char* what;
        const char* answer;  // the button, or none for a dismissal
    };
    // Pressing the cancel button and pressing Escape must both count as a no.
    for (const Case& c : {Case{"cancel", "insecure-subscription-cancel"}, Case{"dismissal", nullptr}}) {
        int asked = 0;
        auto importing = importSubscriptionWithConsent(context(), *container, address, [&] { ++asked; });
        ASSERT_TRUE(waitOpen(QStringLiteral("insecure-subscription"))) << c.what;
        // The callback has run by the time the dialog is open, and once per import.
        EXPECT_EQ(asked, 1) << c.what;
        EXPECT_EQ(textOf(QStringLiteral("insecure-subscription-continue")), "Continue anyway");
        if (c.answer) {
            click(QString::fromLatin1(c.answer));
        } else {
            scene->key(Qt::Key_Escape);
            settle();
        }
        // Declining brings no code of its own: the caller gets the failure that led to the
        // question.
        EXPECT_EQ(failureCode(importing), "sub_insecure_url") << c.what << ": the first failure";
        // The first attempt fails on the address alone, before the transport is reached, so a
        // declined import leaves no trace on the network.
        EXPECT_TRUE(transport->requests.isEmpty()) << c.what;
    }

    int asked = 0;
    auto importing = importSubscriptionWithConsent(context(), *container, address, [&] { ++asked; });
    ASSERT_TRUE(waitOpen(QStringLiteral("insecure-subscription")));
    click(QStringLiteral("insecure-subscription-continue"));
    const SubscriptionProfile fetched = test::await(std::move(importing));
    EXPECT_EQ(fetched.url, address);
    // The attempt that led to the question never reached the transport, so only the repeat after
    // the agreement is counted, and it carries allowInsecure.
    ASSERT_EQ(transport->requests.size(), 1) << "one fetch, with consent";
    EXPECT_TRUE(transport->requests.front().allowInsecure);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(SubscriptionDialogs, ConsentDialogInRussianAndNoDialogOnceTheViewIsGone) {
    russian();
    const QString address = QStringLiteral("http://provider.example/sub");
    auto asking = confirmInsecureSubscription(context());
    ASSERT_TRUE(waitOpen(QStringLiteral("insecure-subscription")));
    EXPECT_EQ(scene->object(QStringLiteral("insecure-subscription"))->property("title").toString(),
              u"Адрес не\u00A0защищён"_qs);
    EXPECT_TRUE(textOf(QStringLiteral("insecure-subscription-text"))
                    .startsWith(u"Адрес подписки начинается с\u00A0http:// — он идёт без шифрования."_qs));
    EXPECT_EQ(textOf(QStringLiteral("insecure-subscription-continue")), "Всё равно продолжить");
    EXPECT_EQ(textOf(QStringLiteral("insecure-subscription-cancel")), "Отмена");
    // The view goes while the dialog is open: that is a no.
    auto keep = context();
    // The context above had to be taken before this call, while there was still a view to build it
    // from.
    removeView();
    // Also shows that the question ends at all: a dialog that vanished with its view must not
    // leave the caller waiting.
    EXPECT_FALSE(test::await(std::move(asking)));

    int asked = 0;
    auto importing = importSubscriptionWithConsent(keep, *container, address, [&] { ++asked; });
    EXPECT_EQ(failureCode(importing), "sub_insecure_url");
    // Unlike a declined dialog, where the callback ran once, it does not run here, because without
    // a view no question is put.
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(scene->object(QStringLiteral("insecure-subscription")), nullptr);
    EXPECT_TRUE(transport->requests.isEmpty());
}

} // namespace
} // namespace tarvel
