// The deep-link scope at the application's root over the real state graph, the real
// SubscriptionService and the stored list in a temporary folder, with a link stream of the
// test's own: which links it reacts to, one at a time, and what an accepted link stores.

#include "data/navigation/nav_selection_notifier.h"
#include "subscriptions_fixture.h"
#include "ui/subscriptions/deep_link_scope_model.h"

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using test::Toast;

const QString kAddress = QStringLiteral("https://provider.example/sub");

QUrl addLink(const QString& address, const QString& scheme = QStringLiteral("tarvel")) {
    return QUrl(scheme + QStringLiteral("://add?url=") + QString::fromLatin1(QUrl::toPercentEncoding(address)));
}

class DeepLinks : public test::SubscriptionsFixture {
protected:
    // The brand and the stream have to go in through start(), because the overrides are handed
    // over when the container is made. Only then can the scope be loaded over them. The navigation
    // is put on home last, so a later value of subscriptions shows that a link moved it.
    void open(std::optional<QString> scheme = QStringLiteral("tarvel")) {
        BrandConfig brand;
        brand.id = QStringLiteral("test");
        brand.name = QStringLiteral("Tarvel");
        brand.urlScheme = std::move(scheme);
        start({brandConfigProvider.overrideWithValue(brand),
               deepLinkStreamProvider.overrideWithValue(links->stream())});
        load(QStringLiteral("DeepLinkScope { Item { objectName: \"inside\"; anchors.fill: parent } }"));
        container->notifier(navSelectionProvider)->setState(NavId::home);
    }
    // Two rounds of settling, so that a dialog opened by a link that should have been ignored has
    // time to appear before a test checks that there is none.
    void send(const QUrl& link) {
        links->add(link);
        settle();
        settle();
    }
    // Settling belongs inside the condition: a popup reports itself as opened only when its enter
    // transition has ended, and settle() is what steps the animations. Returns false if the time
    // runs out.
    bool waitOpen(const QString& objectName) {
        return test::spinUntil([&] {
            settle();
            return dialogOpen(objectName);
        });
    }
    // Looks only for a non-empty list, so a test that waits for a second message has to clear
    // toasts first. Otherwise the old message ends the wait at once.
    bool waitToast() {
        return test::spinUntil([&] {
            settle();
            return !toasts.isEmpty();
        });
    }
    // Knows the dialogs of this flow by name. Another dialog added to the flow has to be listed
    // here too, or the checks that nothing opened will not notice it.
    [[nodiscard]] bool anyDialog() const {
        for (const char* name : {"deep-link-add", "insecure-subscription"}) {
            if (dialogOpen(QString::fromLatin1(name))) {
                return true;
            }
        }
        return false;
    }
    [[nodiscard]] std::optional<QString> selected() { return test::await(container->future(selectedProfileIdProvider)); }

    std::shared_ptr<StreamController<QUrl>> links = std::make_shared<StreamController<QUrl>>();
};

TEST_F(DeepLinks, ABrandWithoutASchemeNeverListens) {
    // A brand can lack a scheme in two ways, an empty optional and an empty string, and both must
    // leave the stream without a listener.
    for (const std::optional<QString>& scheme : {std::optional<QString>(), std::optional<QString>(QString())}) {
        open(scheme);
        EXPECT_EQ(links->stream().listenerCount(), 0u);
        EXPECT_TRUE(shown("inside")) << "the content is shown unchanged";
        send(addLink(kAddress));
        EXPECT_FALSE(anyDialog());
        // The next round calls open() again and builds everything anew, so the binding and the
        // scene go before the container they were built over.
        binding.reset();
        scene.reset();
        container->dispose();
        container.reset();
    }
}

TEST_F(DeepLinks, ForeignAndInvalidLinksAreIgnoredSilently) {
    open();
    // One listener proves that the scope hears the stream, so the silence below comes from the
    // links being turned down and not from nobody listening.
    EXPECT_EQ(links->stream().listenerCount(), 1u);
    // Each link breaks a different condition: a foreign scheme, an action other than add, an ftp
    // address, an address without a host, no url parameter, and a plain web address instead of an
    // app link.
    for (const QUrl& link : {addLink(kAddress, QStringLiteral("other")), QUrl(QStringLiteral("tarvel://remove?url=https%3A%2F%2Fa.example")),
                             addLink(QStringLiteral("ftp://provider.example/sub")), addLink(QStringLiteral("https://")),
                             QUrl(QStringLiteral("tarvel://add")), QUrl(QStringLiteral("https://provider.example/sub"))}) {
        send(link);
        EXPECT_FALSE(anyDialog()) << link.toString().toStdString();
    }
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_TRUE(transport->requests.isEmpty());
}

TEST_F(DeepLinks, AcceptedLinkImportsStoresSelectsAndShowsTheSubscriptions) {
    transport->answers.insert(kAddress, test::served());
    open();
    // Written without the two slashes, so QUrl parses add as the path and not as the host. This
    // spelling has to be accepted as well as the one addLink() builds.
    send(QUrl(QStringLiteral("TARVEL:add?url=") + QString::fromLatin1(QUrl::toPercentEncoding(kAddress))));
    ASSERT_TRUE(waitOpen("deep-link-add")) << "the scheme and the host match ignoring case";
    EXPECT_EQ(textOf("deep-link-add-text"), "This link wants to add a subscription from provider.example.");
    EXPECT_TRUE(transport->requests.isEmpty()) << "nothing is fetched before the user agrees";
    click("deep-link-add-confirm");
    ASSERT_TRUE(waitToast());
    EXPECT_EQ(toasts, (QList<Toast>{{"Subscription added", AppToastKind::success}}));
    const auto list = stored();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.front().url, kAddress);
    EXPECT_EQ(selected(), list.front().id);
    EXPECT_EQ(container->read(navSelectionProvider), NavId::subscriptions);
    EXPECT_EQ(transport->requests.size(), 1);

    // The same link again: the stored one is selected, nothing fetched.
    store([&] {
        // A second profile that differs in id and address, so that the selection has somewhere
        // else to be when the first link comes again.
        SubscriptionProfile other = list.front();
        other.id = QStringLiteral("99");
        other.url = QStringLiteral("https://provider.example/other");
        return other;
    }());
    // Moves the selection away from the first profile. Without this step the later check of
    // selected() would pass even if the link changed nothing.
    test::await(container->notifier(selectedProfileIdProvider)->set(QStringLiteral("99")));
    container->notifier(navSelectionProvider)->setState(NavId::home);
    toasts.clear();
    send(addLink(kAddress));
    ASSERT_TRUE(waitOpen("deep-link-add"));
    click("deep-link-add-confirm");
    ASSERT_TRUE(waitToast());
    EXPECT_EQ(toasts, (QList<Toast>{{"This subscription is already added", AppToastKind::info}}));
    EXPECT_EQ(selected(), list.front().id);
    EXPECT_EQ(container->read(navSelectionProvider), NavId::subscriptions);
    // Still the one request of the first import: the second link was answered from the stored
    // list.
    EXPECT_EQ(transport->requests.size(), 1);
    // The imported profile and the one with id 99. A count of 3 would mean that the same address
    // was stored twice.
    EXPECT_EQ(stored().size(), 2);
}

TEST_F(DeepLinks, OneLinkAtATimeAndCancelEndsIt) {
    transport->answers.insert(kAddress, test::served());
    open();
    send(addLink(kAddress));
    ASSERT_TRUE(waitOpen("deep-link-add"));
    QObject* first = scene->object("deep-link-add");
    // A second link while the first one's dialog is open is dropped, not queued.
    send(addLink(QStringLiteral("https://provider.example/second")));
    // Compares the object itself, not just its name: a dialog closed and opened again for the
    // second link would be another object.
    EXPECT_EQ(scene->object("deep-link-add"), first);
    click("deep-link-add-cancel");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !anyDialog();
    }));
    // One more round after the dialog has closed, in which a queued link would bring up its own
    // dialog.
    settle();
    EXPECT_FALSE(anyDialog()) << "the dropped link never comes back";
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_TRUE(toasts.isEmpty());

    // A link after the first one was handled is handled.
    send(addLink(kAddress));
    ASSERT_TRUE(waitOpen("deep-link-add"));
    scene->key(Qt::Key_Escape);
    settle();
    EXPECT_TRUE(stored().isEmpty()) << "a dismissal is a no";
    EXPECT_TRUE(transport->requests.isEmpty());
}

// The two questions end differently when declined: cancelling the link dialog is silent, as the
// test above shows, while declining the unprotected address fails the import and shows the error
// message.
TEST_F(DeepLinks, AnUnprotectedAddressAsksTwiceAndDecliningStoresNothing) {
    const QString address = QStringLiteral("http://provider.example/sub");
    transport->answers.insert(address, test::served());
    open();
    russian();
    send(addLink(address));
    ASSERT_TRUE(waitOpen("deep-link-add"));
    // The no-break spaces are part of the expected text, so a plain space in the catalogue would
    // fail the comparison.
    EXPECT_EQ(textOf("deep-link-add-text"), u"Эта ссылка добавит подписку от\u00A0provider.example."_qs);
    EXPECT_EQ(textOf("deep-link-add-confirm"), "Добавить");
    click("deep-link-add-confirm");
    ASSERT_TRUE(waitOpen("insecure-subscription"));
    click("insecure-subscription-cancel");
    ASSERT_TRUE(waitToast());
    EXPECT_EQ(toasts, (QList<Toast>{{u"Что-то пошло не\u00A0так"_qs, AppToastKind::error}}));
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_TRUE(transport->requests.isEmpty());
    EXPECT_EQ(container->read(navSelectionProvider), NavId::home);

    // Agreeing to both stores it; a refused fetch would say the same "Something went wrong".
    toasts.clear();
    send(addLink(address));
    ASSERT_TRUE(waitOpen("deep-link-add"));
    click("deep-link-add-confirm");
    ASSERT_TRUE(waitOpen("insecure-subscription"));
    click("insecure-subscription-continue");
    ASSERT_TRUE(waitToast());
    EXPECT_EQ(toasts.front().text, "Подписка добавлена");
    EXPECT_EQ(stored().size(), 1);
}

TEST_F(DeepLinks, ARefusedImportSaysSomethingWentWrongWithoutTheRefusalDialog) {
    // The refusal carries a page address on purpose. A refusal without one opens no dialog anyway,
    // so the check for a missing dialog below would prove nothing.
    transport->answers.insert(kAddress, test::refused("x-subscription-disabled", {{"profile-web-page-url", "https://provider.example/me"}}));
    open();
    send(addLink(kAddress));
    ASSERT_TRUE(waitOpen("deep-link-add"));
    click("deep-link-add-confirm");
    ASSERT_TRUE(waitToast());
    EXPECT_EQ(toasts, (QList<Toast>{{"Something went wrong", AppToastKind::error}}));
    EXPECT_EQ(scene->object("subscription-refusal"), nullptr);
    EXPECT_TRUE(stored().isEmpty());

    // The scope gone while its dialog is open ends the handling.
    toasts.clear();
    send(addLink(kAddress));
    ASSERT_TRUE(waitOpen("deep-link-add"));
    // Destroys the scope together with the loaded view, while the message area stays alive and
    // would still record a late message.
    removeView();
    settle();
    EXPECT_TRUE(toasts.isEmpty());
    // The one request belongs to the refused import above. The second link got no further than its
    // dialog.
    EXPECT_EQ(transport->requests.size(), 1);
}

} // namespace
} // namespace tarvel
