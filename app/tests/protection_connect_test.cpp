// The connect a user starts, over the real state graph in an offscreen window: the consent before
// the privileged helper's first install on a temporary Mac (the real macOS engine over the
// stand-in tools and core), the recheck of a subscription refused last time against a loopback
// provider, and the session start with the scripted engine standing for an engine without a
// removable helper.

#include "app_test_support/macos_host_fixture.h"
#include "app_test_support/profile_builder.h"
#include "core_test_support/subscription_http_responder.h"
#include "data/session/connection_providers.h"
#include "data/exclusions/exclusion_providers.h"
#include "data/host/host_state_providers.h"
#include "data/subscriptions/subscription_providers.h"
#include "protection_fixture.h"
#include "provider_graph_fixture.h"
#include "flow_harness.h"
#include "ui/protection/protection_flow.h"
#include "vpn_engine/engine_exception.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace tarvel {
namespace {

using namespace std::chrono_literals;

// One SOCKS proxy, exit-1, that the group Proxy selects and the last rule sends all traffic to.
// The name is the marker the tests look for in what the engine was given, so another config must
// not contain it if the two are to be told apart.
const QString kConfig = QStringLiteral(
    "mode: rule\n"
    "proxies:\n"
    "  - {name: exit-1, type: socks5, server: 127.0.0.1, port: 1080}\n"
    "proxy-groups:\n"
    "  - {name: Proxy, type: select, proxies: [exit-1]}\n"
    "rules:\n"
    "  - MATCH,Proxy\n");
// Valid YAML with an empty proxy list. It serves twice: as a subscription whose connect fails with
// config_no_proxy, and as a served body that differs from kConfig, so that an overwritten stored
// copy would show.
const QString kNoProxy = QStringLiteral("mode: rule\nproxies: []\nrules:\n  - MATCH,DIRECT\n");

// The profile carries no refusal by default. A test that needs the recheck sets lastRefreshError
// on the returned copy and passes the url of its own loopback provider, because the default url is
// not meant to be reached.
SubscriptionProfile profileOf(const QString& id, const QString& yaml, const QString& url = QStringLiteral("https://sub.example/x")) {
    return test::ProfileBuilder(id).name(QStringLiteral("Sub ") + id).url(url).yaml(yaml);
}

// Adding alone is not enough: the flow works on the active profile, which follows the repository
// asynchronously, so the helper waits until that provider shows the id. An ASSERT in here ends
// only this helper, not the test that called it.
void store(state::ProviderContainer& container, const SubscriptionProfile& profile) {
    auto repository = container.read(subscriptionRepositoryProvider);
    test::await(repository->add(profile));
    ASSERT_TRUE(test::spinUntil([&] {
        const auto active = container.read(activeProfileProvider);
        return active && active->id == profile.id;
    }));
}

// Turns the outcome of a finished flow into a comparable value: value() rethrows what the flow
// threw, so nullopt means success, an EngineException gives its code, and anything else gives a
// fixed text that matches no expected code. Call it after the flow is done.
template <typename T>
std::optional<QString> failureCode(const test::Started<T>& flow) {
    try {
        (void)flow.value();
    } catch (const EngineException& e) {
        return e.code();
    } catch (...) {
        return QStringLiteral("(another failure)");
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Without a removable helper (the scripted engine): the recheck and the session start.

class ConnectWithProtection : public test::ProviderGraphTest {
protected:
    // Both providers are awaited here so that bypass rules and excluded apps are already loaded
    // when a test starts its connect, and the flow does not have to wait for them.
    void SetUp() override {
        make();
        (void)test::await(container->future(bypassRulesProvider));
        (void)test::await(container->future(excludedAppsProvider));
    }
    // The window is taken down first, while the container of the base class still exists.
    ~ConnectWithProtection() override { screen.reset(); }

    // The flow is started but not awaited, so the test can click, leave the screen or release the
    // engine while it runs. The context is built anew on each call from the screen as it is at
    // that moment.
    test::Started<void> connect() { return test::Started<void>(connectWithProtection(screen->context(), *container)); }
    bool finish(const test::Started<void>& flow) {
        // Gives false when the flow is still running after 30 seconds, so callers assert the
        // result before they look at the outcome.
        return test::spinUntil([&] { return flow.done(); }, 30s);
    }
    QStringList vpnLines() { return test::logLines(*container, QStringLiteral("vpn")); }

    std::unique_ptr<test::ProtectionScreen> screen = std::make_unique<test::ProtectionScreen>();
};

TEST_F(ConnectWithProtection, NoRefusalOnRecordConnectsAtOnceAndRecordsTheSubscription) {
    store(*container, profileOf(QStringLiteral("7"), kConfig));
    auto flow = connect();
    ASSERT_TRUE(finish(flow));
    EXPECT_FALSE(flow.failed());
    // ASSERT rather than EXPECT, because the next line indexes the first recorded call and must
    // not run on an empty list.
    ASSERT_EQ(engine->callCount(QStringLiteral("connect")), 1);
    EXPECT_TRUE(engine->callsOf(QStringLiteral("connect"))[0].arguments.join(QString()).contains(u"exit-1"));
    EXPECT_EQ(container->read(connectedProfileIdProvider), std::optional<QString>(QStringLiteral("7")));
    // The whole list is compared, so a second line in the vpn category would fail the test as well
    // as a missing one.
    EXPECT_EQ(vpnLines(), QStringList{QStringLiteral("debug: Connect — no refusal on record")});
    EXPECT_EQ(screen->openDialog(QStringLiteral("privileged-install-dialog")), nullptr);
}

// No profile is stored, so the flow has to end as a success without a call, a log line or a
// message; an exception here would count as a failure.
TEST_F(ConnectWithProtection, WithoutAnActiveSubscriptionNothingHappens) {
    auto flow = connect();
    ASSERT_TRUE(finish(flow));
    EXPECT_FALSE(flow.failed());
    EXPECT_EQ(engine->callCount(QStringLiteral("connect")), 0);
    EXPECT_TRUE(vpnLines().isEmpty());
    EXPECT_EQ(screen->toast(), QString());
}

TEST_F(ConnectWithProtection, AProviderThatServesAgainIsStoredFirstAndTheSessionRunsOnTheFreshCopy) {
    // Both places that name the proxy are replaced, the entry itself and the group's member list,
    // so the fresh config stays consistent. The new name does not contain exit-1, which lets the
    // checks below tell the two copies apart.
    const QString fresh = QString(kConfig).replace(QStringLiteral("exit-1"), QStringLiteral("exit-fresh"));
    test::SubscriptionHttpResponder provider([&](const QByteArray&) {
        return test::SubscriptionHttpResponder::answer(200, fresh.toUtf8());
    });
    SubscriptionProfile refused = profileOf(QStringLiteral("7"), kConfig, provider.url());
    // This stored code is what makes the flow ask the provider again before connecting; without it
    // the connect would start at once on the stored copy.
    refused.lastRefreshError = QStringLiteral("sub_expired");
    store(*container, refused);

    // The stored copy is checked when the session starts: it must already be the fresh one.
    std::optional<SubscriptionProfile> storedAtConnect;
    // The engine's connect is held open so that the repository can be read at the very moment the
    // session starts. Reading it after the flow had ended could not tell whether the copy was
    // stored before or after the start.
    engine->holdConnect();
    auto flow = connect();
    // Once the call is counted, the recheck is over and the flow is parked inside the engine, so
    // the read that follows cannot race with the flow's own steps.
    ASSERT_TRUE(test::spinUntil([&] { return engine->callCount(QStringLiteral("connect")) == 1; }, 30s));
    storedAtConnect = test::await(container->read(subscriptionRepositoryProvider)->getAll()).value(0);
    // The flow cannot end while the connect is held, so the release has to come before the wait.
    engine->releaseConnect();
    ASSERT_TRUE(finish(flow));
    EXPECT_FALSE(flow.failed());

    ASSERT_TRUE(storedAtConnect);
    EXPECT_EQ(storedAtConnect->id, QStringLiteral("7"));
    // A served subscription clears the refusal on record as well as replacing the YAML, so the
    // next connect would not recheck it.
    EXPECT_EQ(storedAtConnect->lastRefreshError, std::nullopt);
    EXPECT_TRUE(storedAtConnect->rawYaml.contains(u"exit-fresh"));
    const QString sent = engine->callsOf(QStringLiteral("connect"))[0].arguments.join(QString());
    EXPECT_TRUE(sent.contains(u"exit-fresh"));
    // The session must run on the fresh copy alone: finding the old name here would mean the flow
    // had kept the profile it read before the recheck.
    EXPECT_FALSE(sent.contains(u"exit-1"));
    EXPECT_EQ(container->read(connectedProfileIdProvider), std::optional<QString>(QStringLiteral("7")));
    EXPECT_EQ(vpnLines(), QStringList{QStringLiteral("info: Connect — the provider served the subscription again")});
}

TEST_F(ConnectWithProtection, ARefusalAgainShowsTheRefusalOrItsTextAndStartsNoSession) {
    const QString disabled = QStringLiteral(
        "Access to this subscription has been switched off by the provider. Open your account to sort it out with support.");
    struct Case {
        const char* name;
        QList<QPair<QByteArray, QByteArray>> headers;
        // Decides which of the two ways of telling the user is expected; the other one must stay
        // absent.
        bool dialog; // the refusal dialog, else its text as an error toast
    };
    // Both answers carry the same refusal header; only the page address differs, and with it the
    // choice between a dialog and a toast. The dialog case runs first, since it expects no toast
    // and one left by the other case could still be on screen.
    const std::vector<Case> cases = {
        {"with the provider's page",
         {{"x-subscription-disabled", "true"}, {"profile-web-page-url", "https://provider.example/account"}},
         true},
        {"without a page", {{"x-subscription-disabled", "true"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SubscriptionHttpResponder provider([&](const QByteArray&) {
            // The refusal comes with status 200 and a readable body, so it is the header that
            // counts. The body differs from the stored config, which lets the last check of the
            // loop show that it was not saved.
            return test::SubscriptionHttpResponder::answer(200, kNoProxy.toUtf8(), c.headers);
        });
        SubscriptionProfile refused = profileOf(QStringLiteral("7"), kConfig, provider.url());
        refused.lastRefreshError = QStringLiteral("sub_disabled");
        store(*container, refused);
        // The container is shared by both cases, so the log is emptied after the profile is stored
        // and before the flow starts; the exact comparison of the vpn lines then sees this round
        // only.
        container->notifier(logStoreProvider)->clear();

        auto flow = connect();
        // With the dialog the flow stays pending until it is answered, which is why it must not be
        // done before the click on OK.
        if (c.dialog) {
            ASSERT_TRUE(screen->waitForDialog(QStringLiteral("subscription-refusal")));
            EXPECT_EQ(screen->textOf(QStringLiteral("subscription-refusal-text")), disabled);
            EXPECT_FALSE(flow.done());
            screen->click(QStringLiteral("subscription-refusal-ok"));
        }
        ASSERT_TRUE(finish(flow));
        // A refusal is not an error of the flow: the user has been told, so it ends normally and
        // the caller has nothing more to report.
        EXPECT_FALSE(flow.failed());
        EXPECT_EQ(screen->toast(), c.dialog ? QString() : disabled);
        EXPECT_EQ(engine->callCount(QStringLiteral("connect")), 0);
        EXPECT_EQ(container->read(connectedProfileIdProvider), std::nullopt);
        EXPECT_EQ(vpnLines(), QStringList{QStringLiteral("warning: Connect — the provider refused again: sub_disabled")});
        // The stored profile is not changed here.
        EXPECT_EQ(container->read(activeProfileProvider)->rawYaml, kConfig);
    }
}

TEST_F(ConnectWithProtection, AScreenGoneDuringTheRecheckGetsNoRefusal) {
    test::SubscriptionHttpResponder provider([&](const QByteArray&) {
        auto a = test::SubscriptionHttpResponder::answer(200, kNoProxy.toUtf8(), {{"x-subscription-disabled", "true"}});
        // The answer is delayed so that the screen can be left while the request is still under
        // way; an immediate answer could reach the flow first.
        a.delay = 300ms;
        return a;
    });
    SubscriptionProfile refused = profileOf(QStringLiteral("7"), kConfig, provider.url());
    refused.lastRefreshError = QStringLiteral("sub_disabled");
    store(*container, refused);
    auto flow = connect();
    // Leaving directly after the start falls within the provider's 300 ms, so the flow finds its
    // context's screen gone when the refusal arrives.
    screen->leave();
    ASSERT_TRUE(finish(flow));
    EXPECT_FALSE(flow.failed());
    // The scene is searched for the object itself, which is stricter than openDialog: that helper
    // also gives null for a popup that exists but is closed.
    EXPECT_EQ(screen->scene->object(QStringLiteral("subscription-refusal")), nullptr);
    EXPECT_EQ(screen->toast(), QString());
    EXPECT_EQ(engine->callCount(QStringLiteral("connect")), 0);
}

TEST_F(ConnectWithProtection, AFailedSessionStartIsPassedOnAndRecordsNoSubscription) {
    store(*container, profileOf(QStringLiteral("7"), kConfig));
    // Only the session start is made to fail. The subscription has no refusal on record, so no
    // recheck comes before it and the code can only stem from the engine.
    engine->failNext(QStringLiteral("connect"), EngineException(QStringLiteral("core_start_failed")));
    auto flow = connect();
    ASSERT_TRUE(finish(flow));
    EXPECT_EQ(failureCode(flow), std::optional<QString>(QStringLiteral("core_start_failed")));
    // The connected id is recorded after a successful start, so a failed one must leave it empty.
    EXPECT_EQ(container->read(connectedProfileIdProvider), std::nullopt);
    // The state reaches its provider separately from the flow's end, hence the wait instead of a
    // direct comparison.
    ASSERT_TRUE(test::spinUntil([&] { return container->read(engineStateProvider) == EngineState::error; }));
}

// ---------------------------------------------------------------------------------------------
// On a temporary Mac: the consent before the helper's first install.

class MacosConsent : public ::testing::Test {
protected:
    MacosConsent() {
        host.usePrivateTemp();
        host.prepareStandinCore();
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            appSupportDirProvider.overrideWithValue(support.path()),
            macosPlatformSettingsProvider.overrideWithValue(host.settings()),
            wallClockProvider.overrideWithValue(Clock::system()),
        });
        (void)test::await(container->future(bypassRulesProvider));
        (void)test::await(container->future(excludedAppsProvider));
    }
    // The engine and the settings store are fetched before the container is disposed, since it
    // cannot be asked afterwards. If the engine cannot be had, the settings are not read either
    // and both pointers stay null, so the waits below are skipped.
    ~MacosConsent() override {
        screen.reset();
        std::shared_ptr<VpnEngine> engine;
        std::shared_ptr<AppSettingsStore> settings;
        try {
            engine = test::await(container->future(engineProvider));
            settings = container->read(appSettingsStoreProvider);
        } catch (...) {
        }
        container->dispose();
        if (engine) {
            // The engine is awaited to its end while the temporary Mac still exists, because its
            // disposal may still work on files and tools there.
            test::await(engine->dispose(), 60s);
        }
        if (settings) {
            // A change that edits nothing is awaited on the store, which the local pointer keeps
            // alive past the container, before the data folder is removed.
            test::await(settings->change([](Json&) {}), 30s);
        }
        test::spinFor(10ms);
    }

    test::Started<void> connect() { return test::Started<void>(connectWithProtection(screen->context(), *container)); }
    // The path goes through the host's settings, so it lies inside the temporary Mac and not in
    // the system's own folder.
    [[nodiscard]] QString daemonPlist() const {
        return host.settings().systemPath(QStringLiteral("/Library/LaunchDaemons/") + host.settings().helperLabel +
                                          QStringLiteral(".plist"));
    }
    /// The helper appears on the machine, as the engine's install leaves it.
    void placeDaemonPlist() const {
        // The content is a bare stub: the check for an installed helper is satisfied by it, as the
        // last test of this class shows by going from consent needed to not needed.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(daemonPlist()).path()));
        QFile f(daemonPlist());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<plist/>");
    }
    /// The cached helper-installed value, without asking the machine again.
    [[nodiscard]] std::optional<bool> cachedInstalled() {
        // Empty means loading or failed, which is kept apart from a known false. A value dropped
        // and being read again therefore passes through empty, and tests that expect a new value
        // wait for it.
        const auto v = container->read(removableHelperInstalledProvider);
        return v.isLoading() || !v.hasValue() ? std::nullopt : std::optional<bool>(*v.value());
    }
    QStringList vpnLines() { return test::logLines(*container, QStringLiteral("vpn")); }

    // Members are destroyed in reverse order, so the screen and the container go before the data
    // folder and the temporary Mac they use.
    test::MacosHostFixture host;
    test::StoreFolder support;
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<test::ProtectionScreen> screen = std::make_unique<test::ProtectionScreen>();
};

TEST_F(MacosConsent, ContinueConnectsThroughTheHelpersInstallAndTheInstalledValueIsReadAgain) {
    store(*container, profileOf(QStringLiteral("1"), kConfig));
    auto flow = connect();
    ASSERT_TRUE(screen->waitForDialog(QStringLiteral("privileged-install-dialog")));
    EXPECT_EQ(screen->textOf(QStringLiteral("privileged-install-continue")), QStringLiteral("Continue"));
    // Consent comes before the administrator prompt: as long as the dialog is unanswered, no
    // osascript call may have been made.
    EXPECT_TRUE(host.calls(QStringLiteral("osascript")).isEmpty());
    // This is the starting point for the last wait of the test: the value is known to be false
    // here, so a later true must come from a new reading.
    EXPECT_EQ(cachedInstalled(), std::optional<bool>(false));

    screen->click(QStringLiteral("privileged-install-continue"));
    ASSERT_TRUE(test::spinUntil([&] { return flow.done(); }, 120s));
    EXPECT_FALSE(flow.failed()) << failureCode(flow).value_or(QString()).toStdString();
    EXPECT_EQ(screen->openDialog(QStringLiteral("privileged-install-dialog")), nullptr);
    EXPECT_EQ(container->read(engineStateProvider), EngineState::connected);
    EXPECT_FALSE(host.calls(QStringLiteral("osascript")).isEmpty());
    EXPECT_EQ(container->read(connectedProfileIdProvider), std::optional<QString>(QStringLiteral("1")));
    // Nobody asked again by hand: the flow dropped the cached "not installed".
    ASSERT_TRUE(test::spinUntil([&] { return cachedInstalled() == std::optional<bool>(true); }));

    auto controller = test::await(container->future(connectionControllerProvider));
    // The session is ended through the controller, as a user would do it, before the fixture takes
    // the engine apart.
    test::await(controller->disconnect(), 60s);
}

TEST_F(MacosConsent, CancelOrAClickBesideTheDialogLogsOneLineAndStartsNothing) {
    store(*container, profileOf(QStringLiteral("1"), kConfig));
    // Both ways out of the dialog run on the same container. That works because declining changes
    // nothing: the helper is still absent, so the second connect asks again.
    for (const bool beside : {false, true}) {
        SCOPED_TRACE(beside ? "beside" : "cancel");
        container->notifier(logStoreProvider)->clear();
        auto flow = connect();
        ASSERT_TRUE(screen->waitForDialog(QStringLiteral("privileged-install-dialog")));
        if (beside) {
            screen->clickBeside();
        } else {
            screen->click(QStringLiteral("privileged-install-cancel"));
        }
        ASSERT_TRUE(test::spinUntil([&] { return flow.done(); }));
        EXPECT_FALSE(flow.failed());
        // Exactly one line per refusal; the log was emptied at the start of the round.
        EXPECT_EQ(vpnLines(), QStringList{QStringLiteral("info: Connect cancelled: the admin install was not agreed to")});
        EXPECT_EQ(container->read(engineStateProvider), EngineState::disconnected);
        EXPECT_TRUE(host.calls(QStringLiteral("osascript")).isEmpty());
        EXPECT_EQ(screen->toast(), QString());
    }
}

TEST_F(MacosConsent, AfterContinueTheInstalledValueIsReadAgainAlsoWhenNothingConnectsOrTheConnectFails) {
    struct Case {
        const char* name;
        // The case without a subscription must come first, because a profile stored by one round
        // stays active in the rounds after it.
        std::optional<QString> yaml; // none: no subscription
        std::optional<QString> failure;
    };
    const std::vector<Case> cases = {
        {"no active subscription", std::nullopt, std::nullopt},
        {"a failed connect", kNoProxy, QStringLiteral("config_no_proxy")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.yaml) {
            store(*container, profileOf(QStringLiteral("1"), *c.yaml));
        }
        // Resets what the previous round left: the plist is removed and the cached value dropped.
        // With a cached true the flow would ask nothing and the wait for the dialog would run out.
        QFile::remove(daemonPlist());
        container->invalidate(removableHelperInstalledProvider);
        auto flow = connect();
        ASSERT_TRUE(screen->waitForDialog(QStringLiteral("privileged-install-dialog")));
        EXPECT_EQ(cachedInstalled(), std::optional<bool>(false));
        // What the engine's install would have left on the machine before the session failed.
        placeDaemonPlist();
        // The plist was placed after the dialog had read false, so only a reading made after this
        // click can give true. That makes the last wait of the loop a proof that the flow drops
        // the cached value on both ways out.
        screen->click(QStringLiteral("privileged-install-continue"));
        ASSERT_TRUE(test::spinUntil([&] { return flow.done(); }, 60s));
        // For the first case the expected failure is empty, which means the flow ended normally
        // without a subscription to connect.
        EXPECT_EQ(failureCode(flow), c.failure);
        EXPECT_EQ(container->read(connectedProfileIdProvider), std::nullopt);
        EXPECT_NE(container->read(engineStateProvider), EngineState::connected);
        ASSERT_TRUE(test::spinUntil([&] { return cachedInstalled() == std::optional<bool>(true); }));
    }
}

TEST_F(MacosConsent, AnInstalledHelperOrAFailingCheckAsksNothing) {
    EXPECT_TRUE(test::await(privilegedInstallNeedsConsent(*container)));
    placeDaemonPlist();
    // The first question cached "not installed"; without dropping it the second would get the same
    // answer although the plist is now there.
    container->invalidate(removableHelperInstalledProvider);
    EXPECT_FALSE(test::await(privilegedInstallNeedsConsent(*container)));

    // The connect starts at once: its own failure (no server in the subscription) comes back.
    store(*container, profileOf(QStringLiteral("1"), kNoProxy));
    auto flow = connect();
    ASSERT_TRUE(test::spinUntil([&] { return flow.done(); }, 30s));
    // The code of the connect itself shows that the flow went past the consent step with no click
    // from the test.
    EXPECT_EQ(failureCode(flow), std::optional<QString>(QStringLiteral("config_no_proxy")));
    EXPECT_EQ(screen->scene->object(QStringLiteral("privileged-install-dialog")), nullptr);

    // Another engine, or an engine that cannot be built, has nothing to consent to.
    auto scripted = std::make_shared<test::ScriptedVpnEngine>();
    std::shared_ptr<VpnEngine> given = scripted;
    state::ProviderContainer other({engineProvider.overrideWithValue(given)});
    EXPECT_FALSE(test::await(privilegedInstallNeedsConsent(other)));
    state::ProviderContainer failing({engineProvider.overrideWith([](state::Ref) -> QCoro::Task<std::shared_ptr<VpnEngine>> {
        throw EngineException(QStringLiteral("engine_unavailable"));
        // Never reached, but the co_return makes the lambda a coroutine, so the exception is
        // stored in its task and surfaces when the engine is awaited, as with a real engine that
        // cannot be built.
        co_return std::shared_ptr<VpnEngine>();
    })});
    EXPECT_FALSE(test::await(privilegedInstallNeedsConsent(failing)));
}

} // namespace
} // namespace tarvel
