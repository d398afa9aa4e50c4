// The bypass-rule and excluded-apps notifiers, the session configuration and the exclusion
// re-apply scheduler over the state graph with a scripted engine and a fake clock.

#include "app_test_support/profile_builder.h"
#include "data/session/connection_providers.h"
#include "data/session/engine_providers.h"
#include "data/exclusions/exclusion_providers.h"
#include "data/exclusions/exclusion_save_exception.h"
#include "data/exclusions/file_bypass_store.h"
#include "data/logs/log_notifier.h"
#include "data/session/session_config.h"
#include "data/subscriptions/subscription_providers.h"
#include "mihomo/app_process_rules.h"
#include "provider_graph_fixture.h"
#include "test_support/gate.h"
#include "vpn_engine/engine_error_code.h"
#include "vpn_engine/engine_exception.h"

#include <QDir>
#include <gtest/gtest.h>

#include <stdexcept>

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using state::Ref;

// Builds an enabled suffix rule. The value is kept as spelled, so a test can pass another letter
// case and see how keys compare.
BypassRule domain(const QString& value) { return BypassRule{BypassKind::domainSuffix, value, true, std::nullopt}; }

/// A list store whose load can be held or fail and whose saves are recorded or fail once.
template <typename Base, typename List>
class ScriptedStore final : public Base {
public:
    // `initial` is what load() gives until a save replaces it.
    explicit ScriptedStore(List initial = {}) : m_list(std::move(initial)) {}

    QCoro::Task<List> load() override {
        // The gate comes before the failure check, so a held load decides whether to fail only
        // once it is let through.
        auto waiting = loadGate.pass();
        co_await waiting;
        // Unlike `failNextSave`, this stays set, so each load fails for as long as it holds a
        // message.
        if (loadFailure) {
            throw std::runtime_error(loadFailure->toStdString());
        }
        List copy = m_list;
        co_return copy;
    }
    QCoro::Task<void> save(List list) override {
        // The flag is cleared before the throw, so only one save fails. A failed save changes
        // neither `saves` nor the stored list, which means `saves` counts successful writes only.
        if (failNextSave) {
            failNextSave = false;
            throw std::runtime_error("disk full");
        }
        // Recorded as a copy first, because the next line moves the list away.
        saves.push_back(list);
        m_list = std::move(list);
        co_return;
    }

    test::Gate loadGate;
    std::optional<QString> loadFailure;
    bool failNextSave = false;
    std::vector<List> saves;

private:
    List m_list;
};
using RulesStore = ScriptedStore<BypassStore, QList<BypassRule>>;
using AppsStore = ScriptedStore<ExcludedAppsStore, QStringList>;

// The only rule here is the catch-all MATCH. Rules are matched from the top, so a bypass rule has
// an effect only when it is composed in front of it.
const QString kProfileYaml = QStringLiteral(
    "proxies:\n  - {name: node-a, type: ss, server: 192.0.2.1, port: 8388, cipher: aes-128-gcm, password: x}\n"
    "proxy-groups:\n  - {name: Proxy, type: select, proxies: [node-a]}\nrules:\n  - MATCH,Proxy\n");

// Carries the same YAML that connectSession() connects with, so a re-apply composes from the
// configuration the session was started on.
SubscriptionProfile profile() {
    return test::ProfileBuilder(QStringLiteral("sub-1"))
        .name(QStringLiteral("Home"))
        .url(QStringLiteral("https://example.com/sub"))
        .yaml(kProfileYaml);
}

// `rules` and `apps` are read when build() runs. A test that wants seeded, held or failing stores
// has to replace or set them up before that call.
class ExclusionProviders : public test::ProviderGraphTest {
protected:
    /// The graph over scripted stores, one subscription and a scheduler whose lines are kept.
    state::ProviderContainer& build(std::vector<state::Override> extra = {}) {
        // The graph gets the same objects the fixture holds, seen through their base type, so a
        // test can inspect saves and open gates after the build. Assigning a new store to `rules`
        // or `apps` later does not reach a graph already built.
        auto r = rules;
        auto a = apps;
        extra.push_back(bypassStoreProvider.overrideWithValue(std::shared_ptr<BypassStore>(r)));
        extra.push_back(excludedAppsStoreProvider.overrideWithValue(std::shared_ptr<ExcludedAppsStore>(a)));
        // The one known subscription is "sub-1". A connected profile id resolves to a profile only
        // if it names this one.
        extra.push_back(profilesProvider.overrideWithValue(QList<SubscriptionProfile>{profile()}));
        return make(std::move(extra));
    }

    /// The application log's lines under "vpn", with their level.
    std::vector<QString> vpnLines() {
        std::vector<QString> lines;
        for (const auto& e : container->read(logStoreProvider)) {
            if (e.category == QStringLiteral("vpn")) {
                lines.push_back(logLevelName(e.level) + QStringLiteral(": ") + e.message);
            }
        }
        return lines;
    }

    std::shared_ptr<BypassRulesNotifier> rulesNotifier() { return container->notifier(bypassRulesProvider); }
    std::shared_ptr<ExcludedAppsNotifier> appsNotifier() { return container->notifier(excludedAppsProvider); }
    // Reads the current instance on each call. After the provider is invalidated this gives a new
    // scheduler, so a test that wants to watch the old one must keep its own pointer.
    std::shared_ptr<ExclusionApplyScheduler> scheduler() { return container->read(exclusionApplyProvider); }
    // A list that has not loaded, or failed to load, also reads as empty here, so an empty result
    // alone does not prove that the list was loaded.
    QList<BypassRule> shownRules() { return container->read(bypassRulesProvider).value().value_or(QList<BypassRule>{}); }

    /// A session up on the subscription, as a connect flow leaves it; the engine's calls cleared.
    void connectSession() {
        // Needs build() first.
        auto controller = test::await(container->future(connectionControllerProvider));
        test::await(controller->connect(kProfileYaml, RoutingMode::rule));
        // Connecting through the controller does not go through the flow that records which
        // subscription is in use, so the id is set by hand. The check on
        // `connectedProfileProvider` below depends on it.
        container->notifier(connectedProfileIdProvider)->set(profile().id);
        // A failing ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(test::spinUntil([&] { return container->read(engineStateProvider) == EngineState::connected; }));
        ASSERT_TRUE(container->read(connectedProfileProvider).has_value());
        // Drops the initial connect, so that later counts hold only what a re-apply did.
        engine->clearCalls();
    }

    // Waits for the whole change, so the rule is saved and shown, and any re-apply asked for, when
    // this returns.
    void addRule(const QString& value) { test::await(rulesNotifier()->addAll({domain(value)})); }

    /// Waits until the engine has been asked to connect `count` times since the calls were cleared,
    /// the scheduler is idle again and the graph has heard the session connected.
    bool reconnected(int count) {
        // `count` is a total and must match exactly: a second reconnect without clearing in
        // between is awaited with 2, and one connect too many keeps this from becoming true.
        return test::spinUntil([&] {
            return engine->callCount(QStringLiteral("connect")) == count && !scheduler()->busy() &&
                   container->read(engineStateProvider) == EngineState::connected;
        });
    }

    std::shared_ptr<RulesStore> rules = std::make_shared<RulesStore>();
    std::shared_ptr<AppsStore> apps = std::make_shared<AppsStore>();
};

// ---- bypass rules ----

TEST_F(ExclusionProviders, AddAllKeepsTheFirstOfEqualKeysAndWritesNothingWhenNoneIsNew) {
    rules = std::make_shared<RulesStore>(QList<BypassRule>{domain(QStringLiteral("example.com"))});
    build();

    // Already there in another letter case: nothing added, nothing written.
    EXPECT_EQ(test::await(rulesNotifier()->addAll({domain(QStringLiteral("EXAMPLE.com"))})), 0);
    EXPECT_TRUE(rules->saves.empty());

    // The same domain twice in the given list counts once, the first kept.
    EXPECT_EQ(test::await(rulesNotifier()->addAll({domain(QStringLiteral("a.example")), domain(QStringLiteral("A.EXAMPLE"))})), 1);
    // Stored rules come first and new ones follow. The new rule keeps the spelling of its first
    // occurrence, "a.example" and not "A.EXAMPLE".
    const QList<BypassRule> expected = {domain(QStringLiteral("example.com")), domain(QStringLiteral("a.example"))};
    // One save in all: the first addAll() wrote nothing, and the second wrote the full list once.
    ASSERT_EQ(rules->saves.size(), 1u);
    EXPECT_EQ(rules->saves.back(), expected);
    EXPECT_EQ(shownRules(), expected);
}

TEST_F(ExclusionProviders, RemoveToggleAndClearSaveThenPublishAndAskForAReapply) {
    rules = std::make_shared<RulesStore>(QList<BypassRule>{domain(QStringLiteral("a.example")), domain(QStringLiteral("b.example"))});
    build();
    // A change asks for a re-apply only while there is a session to re-apply it to, so `pending()`
    // below needs one.
    connectSession();

    // A key that matches nothing still saves, publishes and asks.
    test::await(rulesNotifier()->toggle(QStringLiteral("domainSuffix|nothing.example"), false));
    ASSERT_EQ(rules->saves.size(), 1u);
    // Each save carries the full list, so the two untouched rules are written again.
    EXPECT_EQ(rules->saves.back().size(), 2);
    EXPECT_TRUE(scheduler()->pending());

    // The key ignores letter case: the one made from "A.example" finds the stored "a.example",
    // whose spelling stays as it was.
    test::await(rulesNotifier()->toggle(domain(QStringLiteral("A.example")).key(), false));
    EXPECT_EQ(shownRules().front(), domain(QStringLiteral("a.example")).withEnabled(false));
    // Here the key is written out in its form, the kind, a bar and the value.
    test::await(rulesNotifier()->remove(QStringLiteral("domainSuffix|b.example")));
    EXPECT_EQ(shownRules(), QList<BypassRule>{domain(QStringLiteral("a.example")).withEnabled(false)});
    test::await(rulesNotifier()->clear());
    EXPECT_TRUE(shownRules().isEmpty());
    // One save per call: the toggle without a match, the real toggle, the removal and the clear.
    EXPECT_EQ(rules->saves.size(), 4u);
}

TEST_F(ExclusionProviders, AFailedSaveShowsAndAsksNothingAndTheNextChangeStillRuns) {
    rules = std::make_shared<RulesStore>(QList<BypassRule>{domain(QStringLiteral("a.example"))});
    build();
    connectSession();
    // Armed only now, so the next save, the one made by clear(), is the one that fails.
    rules->failNextSave = true;

    try {
        test::await(rulesNotifier()->clear());
        FAIL() << "the save failure did not reach the caller";
    } catch (const ExclusionSaveException& e) {
        // The notifier wraps the store's error and keeps its text after a fixed prefix.
        EXPECT_STREQ(e.what(), "Saving exclusions failed: disk full");
    }
    // Saving comes before publishing, so a failed save leaves the old list on show, in step with
    // what the store still holds.
    EXPECT_EQ(shownRules(), QList<BypassRule>{domain(QStringLiteral("a.example"))});
    EXPECT_FALSE(scheduler()->pending());

    // The failed change must not block those after it. This one builds on the list that was kept,
    // giving a.example and b.example.
    EXPECT_EQ(test::await(rulesNotifier()->addAll({domain(QStringLiteral("b.example"))})), 1);
    EXPECT_EQ(shownRules().size(), 2);
    EXPECT_TRUE(scheduler()->pending());
}

TEST_F(ExclusionProviders, AChangeBeforeTheFirstLoadAppliesOnTopOfIt) {
    rules = std::make_shared<RulesStore>(QList<BypassRule>{domain(QStringLiteral("loaded.example"))});
    // Closed before the graph exists, so that the very first load is the one held.
    rules->loadGate.close();
    build();

    // Not awaited yet: the change waits for the load, and the load waits for the gate opened
    // below.
    auto adding = rulesNotifier()->addAll({domain(QStringLiteral("new.example"))});
    test::spinFor(10ms);
    // Had the change run on an empty list, this save would have replaced the stored rule with the
    // new one alone.
    EXPECT_TRUE(rules->saves.empty());
    rules->loadGate.open();
    EXPECT_EQ(test::await(std::move(adding)), 1);
    EXPECT_EQ(shownRules(), (QList<BypassRule>{domain(QStringLiteral("loaded.example")), domain(QStringLiteral("new.example"))}));
}

TEST_F(ExclusionProviders, AChangeAfterAFailedLoadFailsWithIt) {
    rules->loadFailure = QStringLiteral("unreadable");
    build();
    EXPECT_THROW(test::await(rulesNotifier()->clear()), std::runtime_error);
    EXPECT_THROW(test::await(rulesNotifier()->addAll({domain(QStringLiteral("a.example"))})), std::runtime_error);
    // Nothing is written after a failed load, so a list that could not be read is not replaced by
    // an empty or partial one.
    EXPECT_TRUE(rules->saves.empty());
}

// ---- excluded applications ----

TEST_F(ExclusionProviders, ExcludingAnAppTwiceSavesOnceAndIncludingItSavesAgainInOrder) {
    build();
    connectSession();
    const QString mail = QStringLiteral("/Applications/Mail.app");
    test::await(appsNotifier()->setExcluded(mail, true));
    // Lets the re-apply for the first exclusion run to its end, so the `pending()` check below
    // speaks only of the repeated call.
    clock->advance(1500ms);
    ASSERT_TRUE(reconnected(1));
    test::await(appsNotifier()->setExcluded(mail, true));
    EXPECT_EQ(apps->saves.size(), 1u);
    EXPECT_FALSE(scheduler()->pending());

    // In quick succession: both run, in call order.
    auto including = appsNotifier()->setExcluded(mail, false);
    // Called before the first change is awaited, so both are under way together.
    auto excluding = appsNotifier()->setExcluded(QStringLiteral("/Applications/Notes.app"), true);
    test::await(std::move(including));
    test::await(std::move(excluding));
    // The empty list in the middle shows the order. Had Notes been added first, that save would
    // have held both Mail and Notes.
    EXPECT_EQ(apps->saves, (std::vector<QStringList>{{mail}, {}, {QStringLiteral("/Applications/Notes.app")}}));
    EXPECT_TRUE(scheduler()->pending());
}

TEST_F(ExclusionProviders, AppChangesAreCleanedForTheHostAndWaitForTheFirstLoad) {
    apps = std::make_shared<AppsStore>(QStringList{QStringLiteral("/Applications/Loaded.app")});
    apps->loadGate.close();
    build();
    auto adding = appsNotifier()->setExcluded(QStringLiteral("/Applications/Added.app"), true);
    test::spinFor(10ms);
    EXPECT_TRUE(apps->saves.empty());
    apps->loadGate.open();
    test::await(std::move(adding));
    // The list comes out sorted by path and not by time of adding, so Added stands before the
    // Loaded entry that was there first.
    EXPECT_EQ(test::await(container->future(excludedAppsProvider)),
              (QStringList{QStringLiteral("/Applications/Added.app"), QStringLiteral("/Applications/Loaded.app")}));

    // Not a path: cleaned away before the save.
    test::await(appsNotifier()->setExcluded(QStringLiteral("relative.app"), true));
    EXPECT_EQ(apps->saves.back().size(), 2);
    test::await(appsNotifier()->clear());
    EXPECT_EQ(apps->saves.back(), QStringList{});
}

TEST_F(ExclusionProviders, AFailedAppSaveKeepsTheListShown) {
    build();
    apps->failNextSave = true;
    EXPECT_THROW(test::await(appsNotifier()->setExcluded(QStringLiteral("/Applications/Mail.app"), true)),
                 ExclusionSaveException);
    // The list was never published with Mail in it, so it is still the empty one that was loaded.
    EXPECT_EQ(test::await(container->future(excludedAppsProvider)), QStringList{});
    test::await(appsNotifier()->setExcluded(QStringLiteral("/Applications/Mail.app"), true));
    // The failed attempt is not recorded by the store, so this one save is the retry.
    EXPECT_EQ(apps->saves.size(), 1u);
}

TEST_F(ExclusionProviders, TheStoreIsInMemoryWithoutPerAppExclusion) {
    PlatformCapabilities caps = hostPlatformCapabilities();
    caps.perAppExclusion = PerAppExclusion::none;
    // Uses make() without the scripted stores, so the graph picks the store itself from the
    // overridden capabilities.
    make({platformCapabilitiesProvider.overrideWithValue(caps)});
    // The call completes without an error even though this platform setting keeps no applications.
    test::await(container->notifier(excludedAppsProvider)->setExcluded(QStringLiteral("/Applications/Mail.app"), true));
    EXPECT_EQ(test::await(container->future(excludedAppsProvider)), QStringList{});
    EXPECT_FALSE(folder.exists(QStringLiteral("excluded_apps.json")));
}

// ---- session configuration (the pure composition is in session_config_test) ----

TEST_F(ExclusionProviders, ConfigWithBypassWaitsForBothListsAndFailsWhenEitherFailed) {
    rules = std::make_shared<RulesStore>(QList<BypassRule>{domain(QStringLiteral("lan.example"))});
    apps = std::make_shared<AppsStore>(QStringList{QStringLiteral("/Applications/Mail.app")});
    // Only the application list is held. The rules load at once, so a composition that waited for
    // just one list would finish too early and lack Mail.
    apps->loadGate.close();
    build();
    auto composing = configWithBypass(*container, kProfileYaml);
    test::spinFor(10ms);
    apps->loadGate.open();
    EXPECT_EQ(test::await(std::move(composing)),
              composeSessionConfig(kProfileYaml, {domain(QStringLiteral("lan.example"))},
                                   {QStringLiteral("/Applications/Mail.app")}, PerAppExclusion::rules));
    // The first graph is given up before build() makes another over the replaced application
    // store.
    container->dispose();

    // The rules store stays as it was and loads normally, so the failure below can come only from
    // the applications.
    apps = std::make_shared<AppsStore>();
    apps->loadFailure = QStringLiteral("unreadable");
    build();
    EXPECT_THROW(test::await(configWithBypass(*container, kProfileYaml)), std::runtime_error);
}

/// What the engine's block-all configuration is given as the user's direct rules.
const state::FutureProvider<QStringList> engineRuleReader{
    "engineRuleReader", [](Ref ref) { return currentUserDirectRules(ref); }};

TEST_F(ExclusionProviders, TheFilesKeepTheListsAndTheEnginesRuleReaderGivesThem) {
    // One rule is on and one is off. Both count as added and are kept, but only the enabled one
    // may reach the engine.
    const QList<BypassRule> saved = {domain(QStringLiteral("lan.example")), domain(QStringLiteral("off.example")).withEnabled(false)};
    const QString mail = QStringLiteral("/Applications/Mail.app");
    // No overrides, so the lists are kept by the file stores in the test's folder.
    make();
    // With no files there yet, the reader gives an empty list and does not fail.
    EXPECT_EQ(test::await(container->future(engineRuleReader)), QStringList{});
    ASSERT_EQ(test::await(container->notifier(bypassRulesProvider)->addAll(saved)), 2);
    test::await(container->notifier(excludedAppsProvider)->setExcluded(mail, true));
    EXPECT_TRUE(folder.exists(QStringLiteral("bypass_rules.json")));
    container->dispose();

    // The next start reads both files.
    make();
    // The disabled off.example is left out, and the rules for the applications follow those for
    // the sites.
    EXPECT_EQ(test::await(container->future(engineRuleReader)),
              QStringList{QStringLiteral("DOMAIN-SUFFIX,lan.example,DIRECT")} + appProcessDirectRules({mail}));
}

TEST_F(ExclusionProviders, AnEditAfterARecordThatDoesNotReadKeepsEveryOtherOneAndTheOriginal) {
    const Json good = {{"kind", "domainSuffix"}, {"value", "lan.example"}, {"enabled", true}};
    const Json good2 = {{"kind", "ipCidr"}, {"value", "10.0.0.0/8"}, {"enabled", true}};
    // The middle record has a number where the kind should be text. The readable ones on either
    // side show that reading goes on past it.
    const QByteArray rulesFile =
        QByteArray::fromStdString(Json{{"version", 1}, {"rules", {good, {{"kind", 3}, {"value", "x"}}, good2}}}.dump());
    // The second entry is an object where a plain path is expected, so only Mail can be read.
    const QByteArray appsFile = R"({"version":1,"packages":["/Applications/Mail.app",{"path":"/Applications/Zed.app"}]})";
    // Both files are in place before make(), so the first load meets the unreadable records.
    folder.write(QStringLiteral("bypass_rules.json"), rulesFile);
    folder.write(QStringLiteral("excluded_apps.json"), appsFile);
    make();
    ASSERT_EQ(test::await(rulesNotifier()->addAll({domain(QStringLiteral("new.example"))})), 1);
    test::await(appsNotifier()->setExcluded(QStringLiteral("/Applications/Notes.app"), true));

    const Json rulesNow = *folder.readJson(QStringLiteral("bypass_rules.json"));
    // The unreadable record is gone, the others keep their order, and the new rule is appended.
    EXPECT_EQ(rulesNow["rules"], (Json{good, good2, domain(QStringLiteral("new.example")).toJson()}));
    EXPECT_EQ((*folder.readJson(QStringLiteral("excluded_apps.json")))["packages"],
              (Json{"/Applications/Mail.app", "/Applications/Notes.app"}));
    const QDir dir(folder.path());
    // The end of the name differs from run to run, so the copy is found by pattern.
    const QStringList rulesAside = dir.entryList({QStringLiteral("bypass_rules.json.unreadable-*")}, QDir::Files);
    const QStringList appsAside = dir.entryList({QStringLiteral("excluded_apps.json.unreadable-*")}, QDir::Files);
    ASSERT_EQ(rulesAside.size(), 1);
    ASSERT_EQ(appsAside.size(), 1);
    // The copy holds the original bytes, including the record that was dropped from the live file.
    EXPECT_EQ(folder.read(rulesAside[0]), rulesFile);
    EXPECT_EQ(folder.read(appsAside[0]), appsFile);
    // One event-log line each, telling where the original went.
    int told = 0;
    for (const QString& line : vpnLines()) {
        told += (line.startsWith(QStringLiteral("warning: ")) &&
                 (line.endsWith(rulesAside[0]) || line.endsWith(appsAside[0])));
    }
    EXPECT_EQ(told, 2);
}

// ---- re-apply scheduler ----

TEST_F(ExclusionProviders, ChangesASecondApartGiveOneReconnectAfterTheLast) {
    // connectSession() connects with the `rule` mode, so "global" in the reconnect further down
    // can come only from these settings.
    folder.writeJson(QStringLiteral("app_settings.json"), {{"routingMode", "global"}});
    build();
    connectSession();
    addRule(QStringLiteral("a.example"));
    clock->advance(1s);
    addRule(QStringLiteral("b.example"));
    clock->advance(1s);
    test::await(appsNotifier()->setExcluded(QStringLiteral("/Applications/Mail.app"), true));
    // Each change restarts the 1500 ms wait. With changes at 0 s, 1 s and 2 s the re-apply is due
    // at 3.5 s, and this stops at 3.499 s.
    clock->advance(1499ms);
    // Gives the event loop time to run, so that a reconnect started too early would show up in the
    // count.
    test::spinFor(10ms);
    EXPECT_EQ(engine->callCount(QStringLiteral("disconnect")), 0);

    clock->advance(1ms);
    ASSERT_TRUE(reconnected(1));
    EXPECT_EQ(engine->callCount(QStringLiteral("disconnect")), 1);
    const QString configuration = engine->callsOf(QStringLiteral("connect")).front().arguments.front();
    EXPECT_TRUE(configuration.contains(QStringLiteral("DOMAIN-SUFFIX,b.example,DIRECT")));
    EXPECT_TRUE(configuration.contains(QStringLiteral("/Applications/Mail.app")));
    // The reconnect carries the user's routing mode.
    ASSERT_EQ(engine->callCount(QStringLiteral("setRoutingMode")), 1);
    EXPECT_EQ(engine->callsOf(QStringLiteral("setRoutingMode")).front().arguments.front(), QStringLiteral("global"));
    // The re-apply disconnects and connects again, yet the session must still belong to the same
    // subscription afterwards.
    EXPECT_EQ(container->read(connectedProfileIdProvider), std::optional<QString>(profile().id));
    // One line for the three changes together: two rules and one application.
    EXPECT_EQ(vpnLines(), std::vector<QString>{QStringLiteral("info: Applied 2 site and 1 app exclusion(s)")});
    EXPECT_FALSE(scheduler()->pending());
}

TEST_F(ExclusionProviders, AChangeWhileDisconnectedAsksForNothing) {
    build();
    auto controller = test::await(container->future(connectionControllerProvider));
    addRule(QStringLiteral("a.example"));
    EXPECT_FALSE(scheduler()->pending());
    // Longer than the 1500 ms wait, so a timer started by mistake would have fired.
    clock->advance(2s);
    test::spinFor(10ms);
    EXPECT_EQ(engine->callCount(QStringLiteral("connect")), 0);

    // The next connect composes the current rules itself.
    auto composing = configWithBypass(*container, kProfileYaml);
    EXPECT_TRUE(test::await(std::move(composing)).contains(QStringLiteral("DOMAIN-SUFFIX,a.example,DIRECT")));
}

TEST_F(ExclusionProviders, AChangeWhileConnectingIsAppliedOnceConnected) {
    build();
    auto controller = test::await(container->future(connectionControllerProvider));
    container->notifier(connectedProfileIdProvider)->set(profile().id);
    // Keeps the engine in `connecting` until releaseConnect(), which is why the call below is not
    // awaited here.
    engine->holdConnect();
    auto connecting = controller->connect(kProfileYaml, RoutingMode::rule);
    ASSERT_TRUE(test::spinUntil([&] { return container->read(engineStateProvider) == EngineState::connecting; }));

    addRule(QStringLiteral("a.example"));
    EXPECT_TRUE(scheduler()->pending());
    clock->advance(1500ms);
    test::spinFor(10ms);
    // The timer fired while the session was still coming up. The request is kept, and the
    // connection attempt is not interrupted.
    EXPECT_TRUE(scheduler()->pending());
    EXPECT_EQ(engine->callCount(QStringLiteral("disconnect")), 0);

    engine->releaseConnect();
    test::await(std::move(connecting));
    ASSERT_TRUE(test::spinUntil([&] { return container->read(engineStateProvider) == EngineState::connected; }));
    // Forgets the held connect, so the one counted below is the re-apply.
    engine->clearCalls();
    clock->advance(1500ms);
    ASSERT_TRUE(reconnected(1));
    EXPECT_TRUE(engine->callsOf(QStringLiteral("connect")).front().arguments.front().contains(QStringLiteral("a.example")));
}

TEST_F(ExclusionProviders, ASessionThatAlreadyCarriesTheChangeIsNotReconnected) {
    build();
    auto controller = test::await(container->future(connectionControllerProvider));
    container->notifier(connectedProfileIdProvider)->set(profile().id);
    // The session comes up with the rule already in front of the subscription's own.
    const QString carrying = composeSessionConfig(kProfileYaml, {domain(QStringLiteral("a.example"))}, {},
                                                  container->read(platformCapabilitiesProvider).perAppExclusion);
    engine->holdConnect();
    auto connecting = controller->connect(carrying, RoutingMode::rule);
    ASSERT_TRUE(test::spinUntil([&] { return container->read(engineStateProvider) == EngineState::connecting; }));
    addRule(QStringLiteral("a.example"));
    // The request is made without looking at what the session carries. The comparison comes when
    // the timer fires.
    EXPECT_TRUE(scheduler()->pending());

    engine->releaseConnect();
    test::await(std::move(connecting));
    ASSERT_TRUE(test::spinUntil([&] { return container->read(engineStateProvider) == EngineState::connected; }));
    engine->clearCalls();
    clock->advance(1500ms);
    // The request is dropped and not kept for later, since the running configuration already
    // equals the one that would be composed.
    ASSERT_TRUE(test::spinUntil([&] { return !scheduler()->pending() && !scheduler()->busy(); }));
    test::spinFor(20ms);
    EXPECT_EQ(engine->callCount(QStringLiteral("disconnect")), 0);
    EXPECT_EQ(engine->callCount(QStringLiteral("connect")), 0);
    EXPECT_EQ(container->read(engineStateProvider), EngineState::connected);
}

TEST_F(ExclusionProviders, ARequestDuringABusyReapplyGivesOneMoreAfterIt) {
    build();
    connectSession();
    addRule(QStringLiteral("a.example"));
    // Stops the re-apply at its first engine call, so it is busy while the next change arrives.
    engine->hold(QStringLiteral("disconnect"));
    clock->advance(1500ms);
    ASSERT_TRUE(test::spinUntil([&] { return engine->waiting(QStringLiteral("disconnect")) == 1; }));
    EXPECT_TRUE(scheduler()->busy());

    addRule(QStringLiteral("b.example"));
    EXPECT_TRUE(scheduler()->pending());
    clock->advance(1500ms); // fires while busy: stays pending
    test::spinFor(10ms);
    engine->release(QStringLiteral("disconnect"));
    ASSERT_TRUE(reconnected(1));
    // The second request outlived the first re-apply, but it still needs a timer run of its own.
    EXPECT_TRUE(scheduler()->pending());

    clock->advance(1500ms);
    // Two connects in total since the session came up, one for each re-apply.
    ASSERT_TRUE(reconnected(2));
    EXPECT_FALSE(scheduler()->pending());
    EXPECT_TRUE(engine->callsOf(QStringLiteral("connect")).back().arguments.front().contains(QStringLiteral("b.example")));
    EXPECT_EQ(vpnLines().size(), 2u);
}

TEST_F(ExclusionProviders, ASessionThatChangedUnderTheReapplyIsLeftAlone) {
    build();
    connectSession();
    addRule(QStringLiteral("a.example"));
    // No subscription in the graph has this id, so the session no longer matches the one the
    // change was requested for.
    container->notifier(connectedProfileIdProvider)->set(QStringLiteral("another"));
    clock->advance(1500ms);
    test::spinFor(20ms);
    EXPECT_EQ(engine->callCount(QStringLiteral("disconnect")), 0);
    EXPECT_TRUE(scheduler()->pending());
    EXPECT_TRUE(vpnLines().empty());
}

TEST_F(ExclusionProviders, DisposalStopsATimerAndAReapplyUnderWay) {
    build();
    connectSession();
    addRule(QStringLiteral("a.example"));
    // Kept so that the old scheduler can still be asked after the provider has let go of it.
    auto first = scheduler();
    container->invalidate(exclusionApplyProvider);
    EXPECT_TRUE(first->disposed());
    // Goes past the 1500 ms at which the disposed scheduler's timer would have fired.
    clock->advance(2s);
    test::spinFor(10ms);
    EXPECT_EQ(engine->callCount(QStringLiteral("disconnect")), 0);

    // Asks the scheduler made after the first was disposed.
    addRule(QStringLiteral("b.example"));
    engine->hold(QStringLiteral("disconnect"));
    clock->advance(1500ms);
    ASSERT_TRUE(test::spinUntil([&] { return engine->waiting(QStringLiteral("disconnect")) == 1; }));
    auto second = scheduler();
    // Disposed between the disconnect, which is still held, and the connect that would follow it.
    container->invalidate(exclusionApplyProvider);
    engine->release(QStringLiteral("disconnect"));
    ASSERT_TRUE(test::spinUntil([&] { return !second->busy(); }));
    // The re-apply under way ends after its disconnect, without bringing the session up again.
    EXPECT_EQ(engine->callCount(QStringLiteral("connect")), 0);
    EXPECT_TRUE(vpnLines().empty());
}

TEST_F(ExclusionProviders, AFailedReapplyIsLogged) {
    build();
    connectSession();
    addRule(QStringLiteral("a.example"));
    const EngineException failure(EngineErrorCode::coreStartFailed);
    // Only the connect fails. The disconnect before it goes through.
    engine->failNext(QStringLiteral("connect"), failure);
    clock->advance(1500ms);
    // reconnected() does not fit here, because it also waits for the session to be connected,
    // which a failed connect does not give.
    ASSERT_TRUE(test::spinUntil([&] { return engine->callCount(QStringLiteral("connect")) == 1 && !scheduler()->busy(); }));
    EXPECT_EQ(vpnLines(), std::vector<QString>{QStringLiteral("warning: Could not apply saved exclusions: ") + failure.what()});
}

} // namespace
} // namespace tarvel
