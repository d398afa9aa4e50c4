// The subscription providers over the state graph: the active and connected subscription, the
// identity headers and user agent, the DNS-tunnel fallback header and the external-address guard.

#include "app_test_support/profile_builder.h"
#include "data/dns_fallback/dns_fallback_providers.h"
#include "data/subscriptions/subscription_identity.h"
#include "data/subscriptions/subscription_providers.h"
#include "provider_graph_fixture.h"
#include "subscription/subscription_user_agent.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using state::Ref;

SubscriptionProfile profile(const char* id) {
    return test::ProfileBuilder(QString::fromLatin1(id)).name(QString::fromLatin1(id));
}

// Turns an optional profile into a list of zero or one ids, so that one comparison covers both
// whether there is a profile and which one.
QStringList idsOf(const std::optional<SubscriptionProfile>& p) { return p ? QStringList{p->id} : QStringList{}; }

// A selected id counts only while a profile in the list has it. With B selected, the list A, B, C
// gives B, but A, C gives A, just as an unknown id or no selection does.
TEST(ActiveProfile, TheSelectedElseTheFirstElseNone) {
    const QList<SubscriptionProfile> abc = {profile("A"), profile("B"), profile("C")};
    const QList<SubscriptionProfile> ac = {profile("A"), profile("C")};
    struct Case {
        const char* name;
        QList<SubscriptionProfile> profiles;
        std::optional<QString> selected;
        QStringList expected;
    };
    const Case cases[] = {
        {"selected B", abc, QStringLiteral("B"), {QStringLiteral("B")}},
        {"B removed", ac, QStringLiteral("B"), {QStringLiteral("A")}},
        {"an id that names none", abc, QStringLiteral("Z"), {QStringLiteral("A")}},
        {"nothing selected", abc, std::nullopt, {QStringLiteral("A")}},
        {"no profiles", {}, QStringLiteral("B"), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(idsOf(activeProfileOf(c.profiles, c.selected)), c.expected) << c.name;
    }
}

class SubscriptionProviders : public test::ProviderGraphTest {
protected:
    /// The profile list as a stream the test feeds.
    state::Override profilesFrom(StreamController<QList<SubscriptionProfile>>& feed) {
        // The lambda holds feed by reference, so the controller must still exist whenever the
        // provider is built.
        return profilesProvider.overrideWith(
            state::StreamProvider<QList<SubscriptionProfile>>::SyncBuild([&feed](Ref) { return feed.stream(); }));
    }
};

TEST_F(SubscriptionProviders, TheActiveAndConnectedProfileFollowTheListAndTheIds) {
    StreamController<QList<SubscriptionProfile>> feed(QList<SubscriptionProfile>{profile("A"), profile("B"), profile("C")});
    // Written before make(), so the selection is already on disk when the providers first read the
    // settings.
    folder.writeJson(QStringLiteral("app_settings.json"), {{"selectedProfileId", "B"}});
    make({profilesFrom(feed)});
    // The callbacks do nothing; the handles are kept so that both providers stay listened to while
    // the list changes.
    auto keep = container->listen(activeProfileProvider, [](const auto&, const auto&) {});
    auto keepConnected = container->listen(connectedProfileProvider, [](const auto&, const auto&) {});
    // The list and the setting arrive asynchronously, so the test spins until B is active. No
    // connected id is set yet, hence no connected profile below.
    ASSERT_TRUE(test::spinUntil([&] { return idsOf(container->read(activeProfileProvider)) == QStringList{"B"}; }));
    EXPECT_EQ(container->read(connectedProfileProvider), std::nullopt);

    container->notifier(connectedProfileIdProvider)->set(QStringLiteral("C"));
    EXPECT_EQ(idsOf(container->read(connectedProfileProvider)), QStringList{"C"});

    // C and B removed: the id stays set, no profile matches it, the active one is the first.
    feed.add({profile("A")});
    ASSERT_TRUE(test::spinUntil([&] { return idsOf(container->read(activeProfileProvider)) == QStringList{"A"}; }));
    EXPECT_EQ(container->read(connectedProfileProvider), std::nullopt);
    EXPECT_EQ(container->read(connectedProfileIdProvider), QStringLiteral("C"));

    // A new selection is published at once and saved.
    feed.add({profile("A"), profile("B"), profile("C")});
    // B is active again without a new selection, so the fallback to A left the stored choice
    // alone.
    ASSERT_TRUE(test::spinUntil([&] { return idsOf(container->read(activeProfileProvider)) == QStringList{"B"}; }));
    // The returned task is awaited only after the active profile has been checked, which shows
    // that the new id takes effect without waiting for the save. The file is read once the task is
    // done.
    auto setting = container->notifier(selectedProfileIdProvider)->set(QStringLiteral("C"));
    EXPECT_EQ(idsOf(container->read(activeProfileProvider)), QStringList{"C"});
    test::await(std::move(setting));
    EXPECT_EQ(settings()["selectedProfileId"], "C");
}

TEST_F(SubscriptionProviders, TheStoredListComesFirstAndAFailedReadGivesNoProfile) {
    make();
    auto repository = container->read(subscriptionRepositoryProvider);
    test::await(repository->add(profile("A")));
    auto keep = container->listen(activeProfileProvider, [](const auto&, const auto&) {});
    ASSERT_TRUE(test::spinUntil([&] { return idsOf(container->read(activeProfileProvider)) == QStringList{"A"}; }));
    test::await(repository->add(profile("B")));
    ASSERT_TRUE(test::spinUntil([&] { return container->read(profilesProvider).value()->size() == 2; }));

    // Both files unreadable: the list is an error and no profile is active.
    folder.write(QStringLiteral("subscriptions.json"), "{not json");
    folder.write(QStringLiteral("subscriptions.bak.json"), "{not json");
    // Dropping the repository makes its successor read the broken files. The old one is disposed
    // at once, which the handle taken earlier can still tell.
    container->invalidate(subscriptionRepositoryProvider);
    EXPECT_TRUE(repository->isDisposed());
    ASSERT_TRUE(test::spinUntil([&] { return container->read(profilesProvider).hasError(); }));
    EXPECT_EQ(container->read(activeProfileProvider), std::nullopt);
}

// subscriptionIdentityHeaders needs a Ref, which a provider's build function receives, so the test
// wraps it in a provider and awaits its future.
const state::FutureProvider<SubscriptionService::HeaderList> identityHeaders{
    "identityHeaders", [](Ref ref) { return subscriptionIdentityHeaders(ref); }};

// One round has a known model, one has none. The header lists are compared as a whole, so the
// order counts and an extra model header in the second round would fail.
TEST_F(SubscriptionProviders, IdentityHeadersInOrderWithTheModelOnlyWhenKnown) {
    for (const std::optional<QString>& model : {std::optional<QString>(QStringLiteral("Mac14,2")), std::optional<QString>()}) {
        make({deviceModelProvider.overrideWithValue(model)});
        const auto headers = test::await(container->future(identityHeaders));
        // Read after the headers were awaited, when the id has to be in the settings. If it were
        // missing, the empty default would fail the 32-digit pattern. The temporary string lives
        // until the end of this statement, long enough for QString to copy it.
        const QString hwid = settings().value("deviceHwid", std::string()).c_str();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(hwid).hasMatch()) << hwid.toStdString();
        SubscriptionService::HeaderList expected = {{QStringLiteral("X-Hwid"), hwid},
                                                    {QStringLiteral("X-Device-Os"), QStringLiteral("macOS")}};
        if (model) {
            expected.append({QStringLiteral("X-Device-Model"), *model});
        }
        EXPECT_EQ(headers, expected);
        // The override is given to make(), so the next round needs a new container.
        container->dispose();
        container.reset();
    }
}

// The first version present wins. It keeps its leading "v" at this step; subscriptionUserAgent
// drops that and the space in the app name, so "v1.19.31" ends up as "1.19.31" and "Acme VPN" as
// "AcmeVPN".
TEST(SubscriptionUserAgent, TheCoreVersionFallsBackFromTheBundledToTheStoreToTheDefault) {
    EXPECT_EQ(subscriptionCoreVersion(QStringLiteral("v1.19.31"), QStringLiteral("v1.20.0")), QStringLiteral("v1.19.31"));
    EXPECT_EQ(subscriptionCoreVersion(std::nullopt, QStringLiteral("v1.20.0")), QStringLiteral("v1.20.0"));
    EXPECT_EQ(subscriptionCoreVersion(std::nullopt, std::nullopt), QStringLiteral("1.19.27"));
    EXPECT_EQ(subscriptionUserAgent(QStringLiteral("2.0.0"), QStringLiteral("Acme VPN"),
                                    subscriptionCoreVersion(QStringLiteral("v1.19.31"), std::nullopt)),
              QStringLiteral("AcmeVPN/2.0.0 mihomo/1.19.31"));
}

const QString kKey = QStringLiteral("0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789abcdef");

// The header value is base64 over a JSON object. The domain is pasted in without escaping, so it
// must not contain quotes or backslashes.
QByteArray fallbackHeader(const char* domain) {
    const std::string json = std::string(R"({"domain":")") + domain + R"(","pubkey":")" + kKey.toStdString() + R"("})";
    return QByteArray::fromStdString(json).toBase64();
}

// Priority goes by header name, not by position: the app header stands second in the first check
// and still wins. Names match in any letter case. An app header that does not decode ends the
// search, even with a valid header beside it.
TEST(DnsTunnelFallbackHeader, TheAppHeaderWinsEvenWhenItDoesNotDecode) {
    const QByteArray app = fallbackHeader("app.example.com");
    const QByteArray tarvel = fallbackHeader("tarvel.example.com");
    const auto domainOf = [](const SubscriptionHeaders::Pairs& pairs) -> std::optional<QString> {
        const auto config = dnsTunnelFallbackFrom(SubscriptionHeaders(pairs));
        return config ? std::optional<QString>(config->domain) : std::nullopt;
    };
    EXPECT_EQ(domainOf({{"X-Tarvel-Fallback", tarvel}, {"X-App-Fallback", app}}), QStringLiteral("app.example.com"));
    EXPECT_EQ(domainOf({{"x-tarvel-fallback", tarvel}}), QStringLiteral("tarvel.example.com"));
    EXPECT_EQ(domainOf({{"x-app-fallback", "not*base64!"}, {"x-tarvel-fallback", tarvel}}), std::nullopt);
    EXPECT_EQ(domainOf({{"content-type", "text/plain"}}), std::nullopt);
}

// The work happens while the provider is built, so the first read triggers it; the returned 0
// carries no meaning.
const state::Provider<int> fallbackHook{"fallbackHook", [](Ref ref) {
    storeDnsTunnelFallback(ref, SubscriptionHeaders({{"x-app-fallback", fallbackHeader("t.example.com")}}));
    return 0;
}};

TEST_F(SubscriptionProviders, AFallbackHeaderIsStoredThroughTheNotifier) {
    make();
    auto service = container->read(subscriptionServiceProvider);
    ASSERT_TRUE(service);
    EXPECT_EQ(test::await(container->future(dnsTunnelConfigProvider)), std::nullopt);
    // The hook the service is given, called with an answer's headers.
    (void)container->read(fallbackHook);
    ASSERT_TRUE(test::spinUntil([&] { return settings().contains("dnsTunnel"); }));
    const auto stored = container->read(dnsTunnelConfigProvider);
    // There are two layers to check: value() is empty while nothing is loaded, and a loaded config
    // may itself be absent.
    ASSERT_TRUE(stored.value() && *stored.value());
    EXPECT_EQ((*stored.value())->domain, QStringLiteral("t.example.com"));
    EXPECT_EQ(dnsTunnelConfigFromJson(settings()["dnsTunnel"]), *stored.value());

    // A rebuilt brand closes the old service.
    container->invalidate(subscriptionServiceProvider);
    EXPECT_TRUE(service->isClosed());
}

TEST_F(SubscriptionProviders, OnlyWebAddressesWithAHostAreOpened) {
    make();
    const OpenExternalUrl open = container->read(openExternalUrlProvider);
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "mailto:a@example.com", "https://",
                                "http:///path", "tarvel://import?url=x", "", "ftp://example.com/"}) {
        EXPECT_FALSE(isOpenableExternalUrl(QUrl(QString::fromLatin1(refused)))) << refused;
        EXPECT_FALSE(test::await(open(QUrl(QString::fromLatin1(refused))))) << refused;
    }
    for (const char* allowed : {"https://provider.example/page", "HTTP://provider.example:8080/x?y=1"}) {
        EXPECT_TRUE(isOpenableExternalUrl(QUrl(QString::fromLatin1(allowed)))) << allowed;
    }
}

TEST_F(SubscriptionProviders, TheTrafficBlockFlagsStartFalseAndKeepWhatIsSet) {
    make();
    EXPECT_FALSE(container->read(trafficBlockedProvider));
    EXPECT_FALSE(container->read(trafficBlockHeldProvider));
    container->notifier(trafficBlockedProvider)->set(true);
    // Gives pending work time to run, so that a late reset of the flag would show.
    test::spinFor(10ms);
    EXPECT_TRUE(container->read(trafficBlockedProvider));
    EXPECT_EQ(container->read(privateDnsReaderProvider), nullptr);
    EXPECT_EQ(test::await(container->future(privateDnsStateProvider)), std::nullopt);
    EXPECT_EQ(container->read(systemProxyCaptureProvider), nullptr);
}

} // namespace
} // namespace tarvel
