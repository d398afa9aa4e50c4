// What the home screen's subscription pill says and where its tap leads, whether the running
// session fails on a subscription's stored refusal, and the provider-page opener, over the real
// state graph in an offscreen window.

#include "app_test_support/profile_builder.h"
#include "controls/tone.h"
#include "data/navigation/nav_selection_notifier.h"
#include "i18n/app_formats.h"
#include "subscriptions_fixture.h"
#include "ui/routing/action_context.h"
#include "ui/subscriptions/open_provider_page.h"
#include "ui/subscriptions/refusal_names_session.h"
#include "ui/subscriptions/subscription_dialogs.h"

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using test::Toast;

constexpr std::int64_t kDay = 86'400;

// The id goes into both the name and the URL, so different ids give clearly different
// subscriptions. By default there is no stored refusal and no provider page, and a test passes
// only the parts it is about.
SubscriptionProfile profile(QString id, std::optional<QString> error = std::nullopt,
                            std::optional<QString> page = std::nullopt) {
    return test::ProfileBuilder(id)
        .name(QStringLiteral("Provider ") + id)
        .url(QStringLiteral("https://provider.example/sub/") + id)
        .yaml(QString::fromUtf8(test::kSubscriptionConfig))
        .refreshError(std::move(error))
        .providerPage(std::move(page));
}

// A refusal counts against the session only when several states agree, so the helpers set them
// apart: failWith changes just the failure, and connectTo changes the connected id and the engine
// state. The pill readers look items up by name on each call, so they see the view as it is after
// the latest change.
class SubscriptionHealth : public test::SubscriptionsFixture {
protected:
    void failWith(std::optional<SessionFailure> failure) {
        // The failure travels through a source of its own, so the helper waits until the provider
        // reports exactly this value before it lets the view settle. Reading right after the add
        // could still see the previous failure.
        failures->add(failure);
        ASSERT_TRUE(test::spinUntil([&] { return container->read(currentSessionFailureProvider) == failure; }));
        settle();
    }
    void connectTo(const QString& id) {
        // The id is set before the state, so once the engine reports connected the id already
        // names the right subscription.
        container->notifier(connectedProfileIdProvider)->set(id);
        status(EngineState::connected);
    }
    [[nodiscard]] QString pillLabel() const { return textOf(QStringLiteral("warning-pill-label")); }
    [[nodiscard]] QString pillCaption() const { return textOf(QStringLiteral("warning-pill-caption")); }
    [[nodiscard]] bool pillShown() const { return shown(QStringLiteral("subscription-health-pill")); }
    /// The WarningPill's tone.
    [[nodiscard]] int pillTone() const {
        // The tone is a property of the parent of the named item, while the fill colour read by
        // pillFill is on the named item itself.
        return scene->item(QStringLiteral("subscription-health-pill"))->parentItem()->property("tone").toInt();
    }
    [[nodiscard]] QColor pillFill() const {
        return scene->item(QStringLiteral("subscription-health-pill"))->property("color").value<QColor>();
    }

    static const SessionFailure kOverQuota;
};

const SessionFailure SubscriptionHealth::kOverQuota{SessionFailureKind::subscriptionRefused,
                                                    QStringLiteral("sub_over_quota")};

TEST_F(SubscriptionHealth, RefusalNamesTheSessionOnlyWhenEveryPartHolds) {
    start();
    store(profile(QStringLiteral("1"), QStringLiteral("sub_over_quota")));
    store(profile(QStringLiteral("2")));
    // The check as a view would make it, on the active subscription.
    auto flag = [&] { return container->read(activeRefusalNamesSessionProvider); };
    // The selected subscription and the connected one are separate states. Selecting "1" here
    // leaves the connection alone, which lets the next steps set them against each other.
    test::await(container->notifier(selectedProfileIdProvider)->set(QStringLiteral("1")));

    failWith(kOverQuota);
    EXPECT_FALSE(flag()) << "disconnected";
    connectTo(QStringLiteral("2"));
    EXPECT_FALSE(flag()) << "connected to another subscription";
    // Only the connected id changes here. The engine is still connected and the failure still
    // stands, so the flag turning true is owed to the id alone.
    container->notifier(connectedProfileIdProvider)->set(QStringLiteral("1"));
    ASSERT_TRUE(test::spinUntil(flag)) << "the session fails on this very refusal";

    failWith(SessionFailure{SessionFailureKind::exitNotAnswering, std::nullopt});
    EXPECT_FALSE(flag()) << "a silent exit is no refusal";
    failWith(SessionFailure{SessionFailureKind::subscriptionRefused, QStringLiteral("sub_expired")});
    EXPECT_FALSE(flag()) << "another code than the stored one";
    // The matching failure is put back first, so that the disconnect on the next step is the one
    // thing that can clear the flag.
    failWith(kOverQuota);
    EXPECT_TRUE(flag());
    status(EngineState::disconnected);
    EXPECT_FALSE(flag()) << "the flag follows the connection";

    // A subscription without a stored refusal is never named.
    test::await(container->notifier(selectedProfileIdProvider)->set(QStringLiteral("2")));
    // Subscription "2" is now both selected and connected, and the over-quota failure is still
    // current. What is missing is a stored refusal to match it.
    connectTo(QStringLiteral("2"));
    EXPECT_FALSE(flag());
}

TEST_F(SubscriptionHealth, PillForEndingSoonLeadsToTheSubscriptions) {
    start();
    load(QStringLiteral("SubscriptionHealthBadge {}"));
    EXPECT_FALSE(pillShown()) << "no subscription, no pill";
    // Zero implicit width matters as well as the hidden pill: a layout around the badge would
    // otherwise keep room for it.
    EXPECT_EQ(view()->implicitWidth(), 0);

    auto ending = profile(QStringLiteral("1"));
    // Two days ahead lies inside the ending-soon window, and the 30 days used further down lie
    // outside it. With 10 + 10 of 1000 bytes used, the data allowance cannot be what raises the
    // pill.
    const Timestamp expiry = Timestamp::fromSeconds(clock->now().seconds() + 2 * kDay);
    ending.userinfo = SubscriptionUserinfo{10, 10, 1000, expiry};
    store(ending);
    ASSERT_TRUE(pillShown());
    EXPECT_EQ(pillLabel(), "Subscription ending");
    EXPECT_EQ(pillCaption(), u"This subscription ends soon — renew it with your provider. (until "_qs +
                                 formatDateYmd(test::english(), expiry) + u")"_qs);
    EXPECT_EQ(pillTone(), Tone::Warning) << "warning tone";

    // Home is selected explicitly, so the later value can only come from the tap.
    container->notifier(navSelectionProvider)->setState(NavId::home);
    click(QStringLiteral("subscription-health-pill"));
    EXPECT_EQ(container->read(navSelectionProvider), NavId::subscriptions);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(scene->object(QStringLiteral("warning-pill-explainer"))->property("opened").toBool())
        << "the pill has no explainer";

    russian();
    EXPECT_EQ(pillLabel(), "Подписка кончается");
    EXPECT_EQ(pillCaption(), u"Подписка скоро закончится — продлите её у\u00A0провайдера. (до\u00A0"_qs +
                                 formatDateYmd(test::russian(), expiry) + u")"_qs);

    // A subscription in good health shows nothing.
    auto healthy = ending;
    // The copy keeps the id, so storing it replaces the ending subscription rather than adding a
    // second one. Only the expiry differs.
    healthy.userinfo->expire = Timestamp::fromSeconds(clock->now().seconds() + 30 * kDay);
    store(healthy);
    EXPECT_FALSE(pillShown());
}

TEST_F(SubscriptionHealth, PillWhileTheSessionFailsOnTheStoredRefusal) {
    start();
    store(profile(QStringLiteral("1"), QStringLiteral("sub_over_quota"), QStringLiteral("https://provider.example/me")));
    load(QStringLiteral("SubscriptionHealthBadge {}"));
    ASSERT_TRUE(pillShown());
    // The fill is remembered before the session fails and compared afterwards: the session flag
    // changes the label and the tap, not the colour.
    const QString danger = pillFill().name();
    EXPECT_EQ(pillLabel(), "Data used up") << "without the session flag: the alert's label";
    EXPECT_EQ(pillCaption(), "The traffic on this subscription is used up — top it up with your provider.");

    connectTo(QStringLiteral("1"));
    failWith(kOverQuota);
    EXPECT_EQ(pillLabel(), "Open my account");
    EXPECT_EQ(pillFill().name(), danger);
    EXPECT_EQ(pillTone(), Tone::Error);
    click(QStringLiteral("subscription-health-pill"));
    ASSERT_TRUE(test::spinUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{"https://provider.example/me"});
    // A tap that opens the provider page must not move the navigation too, so the selection still
    // has its starting value.
    EXPECT_EQ(container->read(navSelectionProvider), NavId::home);

    // The browser refuses: an error toast on the still-shown view.
    browserOpens = false;
    click(QStringLiteral("subscription-health-pill"));
    ASSERT_TRUE(test::spinUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts, (QList<Toast>{{"Something went wrong", AppToastKind::error}}));

    // Without a page the same state leads to the subscriptions.
    store(profile(QStringLiteral("1"), QStringLiteral("sub_over_quota")));
    EXPECT_EQ(pillLabel(), "Subscriptions");
    // The list still holds addresses from the earlier taps, and the check for no new one needs it
    // empty.
    opened.clear();
    click(QStringLiteral("subscription-health-pill"));
    EXPECT_EQ(container->read(navSelectionProvider), NavId::subscriptions);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(SubscriptionHealth, ProviderPageOpensOnlyHttpAddressesWithAHost) {
    start();
    // The opener needs a view only for its action context, so an empty item is enough.
    load(QStringLiteral("Item {}"));
    struct Case {
        const char* page;
        bool reachesBrowser;
    };
    for (const Case& c : {Case{"https://provider.example/account", true}, Case{"HTTP://provider.example", true},
                          Case{"javascript:alert(1)", false}, Case{"file:///etc/passwd", false},
                          Case{"https://", false}, Case{"ftp://provider.example/", false}, Case{"", false},
                          Case{"provider.example/account", false}}) {
        opened.clear();
        toasts.clear();
        const bool result = test::await(
            openProviderPage(subscriptionActionContext(view(), *container), *container, QString::fromUtf8(c.page)));
        EXPECT_EQ(result, c.reachesBrowser) << c.page;
        EXPECT_EQ(opened.size(), c.reachesBrowser ? 1 : 0) << c.page;
        settle();
        EXPECT_EQ(toasts.size(), c.reachesBrowser ? 0 : 1) << c.page << ": not opened is said";
    }

    // The routes pages' opener is this one.
    opened.clear();
    test::await(externalProviderPageOpener(*container)(subscriptionActionContext(view(), *container),
                                                       QStringLiteral("data:text/html,hi")));
    EXPECT_TRUE(opened.isEmpty());

    // Not opened once the view is gone: no toast.
    browserOpens = false;
    toasts.clear();
    // The context is taken while the view still exists and used after its removal. The address is
    // a valid one and the browser refuses it, which gave a toast in the pill test; here the
    // missing view keeps it silent.
    auto context = subscriptionActionContext(view(), *container);
    removeView();
    EXPECT_FALSE(test::await(openProviderPage(context, *container, QStringLiteral("https://provider.example"))));
    settle();
    EXPECT_TRUE(toasts.isEmpty());
}

} // namespace
} // namespace tarvel
