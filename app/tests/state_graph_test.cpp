/*
 * Pins down how the provider graph builds, propagates, reloads, overrides and disposes values,
 * mostly by logging what the builds and listeners do and comparing the order. The providers are
 * shared constants, while their values live in the ProviderContainer that each test makes, so a
 * set in one test does not reach another. The logs, counters and pending gates are globals, and a
 * test that relies on them resets them first. Asynchronous builds stop at a gate in g_pending, and
 * the test releases them by index in whatever order it wants to examine.
 */
#include "state/state.h"

#include "test_support/async.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tarvel;
using namespace tarvel::state;

namespace {

// What the providers below did, in order; cleared by each test.
std::vector<std::string> g_log;

void note(std::string what) { g_log.push_back(std::move(what)); }

// A diamond: source -> left, right -> bottom.
const StateProvider<int> sourceProvider{"sourceProvider", [](Ref) { return 1; }};
// The note comes before the watch, so the log records when a build starts, not when it ends.
const Provider<int> leftProvider{"leftProvider", [](Ref ref) {
                                     note("left");
                                     return ref.watch(sourceProvider) * 2;
                                 }};
const Provider<int> rightProvider{"rightProvider", [](Ref ref) {
                                      note("right");
                                      return ref.watch(sourceProvider) + 100;
                                  }};
// On a first read this logs "bottom" before "left" and "right", because the inputs are built on
// demand by the watches. A later log of left, right, bottom therefore shows that the graph itself
// ordered the rebuild.
const Provider<int> bottomProvider{"bottomProvider", [](Ref ref) {
                                       note("bottom");
                                       return ref.watch(leftProvider) + ref.watch(rightProvider);
                                   }};

// Parity of the source: stays equal for 1 -> 3.
const Provider<bool> oddProvider{"oddProvider", [](Ref ref) {
                                     note("odd");
                                     return ref.watch(sourceProvider) % 2 == 1;
                                 }};
const Provider<QString> oddLabelProvider{"oddLabelProvider", [](Ref ref) {
                                             note("oddLabel");
                                             return ref.watch(oddProvider) ? QStringLiteral("odd") : QStringLiteral("even");
                                         }};

TEST(StateGraph, DiamondRebuildsEachNodeOnceInDependencyOrderBeforeListeners) {
    g_log.clear();
    ProviderContainer c;
    auto sub = c.listen(bottomProvider, [](const std::optional<int>& prev, const int& next) {
        note("heard " + std::to_string(prev.value_or(-1)) + "->" + std::to_string(next));
    });
    EXPECT_EQ(c.read(bottomProvider), 2 + 101);
    g_log.clear();

    // With 5 the inputs become 10 and 105, so bottom goes from 103 to 115. It must not be built
    // from one new and one old input, which would give 111 and a second event.
    c.notifier(sourceProvider)->set(5);
    EXPECT_EQ(g_log, (std::vector<std::string>{"left", "right", "bottom", "heard 103->115"}));
    EXPECT_EQ(c.read(bottomProvider), 115);
}

TEST(StateGraph, AnEqualValueStopsPropagation) {
    g_log.clear();
    ProviderContainer c;
    std::vector<bool> heard;
    // Listens to the parity alone; the label below is only read, so the log tells apart what each
    // of the two does after a change.
    auto sub = c.listen(oddProvider, [&](const std::optional<bool>&, const bool& v) { heard.push_back(v); });
    EXPECT_EQ(c.read(oddLabelProvider), "odd");
    g_log.clear();

    c.notifier(sourceProvider)->set(3); // odd again: the label does not rebuild
    EXPECT_EQ(g_log, (std::vector<std::string>{"odd"}));
    EXPECT_TRUE(heard.empty());

    c.notifier(sourceProvider)->set(3); // the very same value: nothing at all
    EXPECT_EQ(g_log, (std::vector<std::string>{"odd"}));

    // Now the parity really changes, so the label rebuilds too. It does so within the set, without
    // another read, because the earlier read made it part of the graph.
    c.notifier(sourceProvider)->set(4);
    EXPECT_EQ(g_log, (std::vector<std::string>{"odd", "odd", "oddLabel"}));
    EXPECT_EQ(heard, (std::vector<bool>{false}));
}

TEST(StateGraph, TwoSetsInOneTurnAreHeardTwiceInOrder) {
    g_log.clear();
    ProviderContainer c;
    std::vector<std::pair<int, int>> direct, derived;
    auto a = c.listen(sourceProvider, [&](const std::optional<int>& p, const int& n) { direct.emplace_back(p.value_or(-1), n); });
    auto b = c.listen(leftProvider, [&](const std::optional<int>& p, const int& n) { derived.emplace_back(p.value_or(-1), n); });
    // Each set runs through to the listeners before it returns, so the two are not merged into a
    // single 1 to 3. The derived value follows step by step, 2 to 4 and then 4 to 6.
    c.notifier(sourceProvider)->set(2);
    c.notifier(sourceProvider)->set(3);
    EXPECT_EQ(direct, (std::vector<std::pair<int, int>>{{1, 2}, {2, 3}}));
    EXPECT_EQ(derived, (std::vector<std::pair<int, int>>{{2, 4}, {4, 6}}));
}

// A stream provider over a controller the test publishes to.
std::shared_ptr<StreamController<QString>> g_states;
// The build looks up g_states when it runs, so a test has to fill it before the provider is first
// read.
const StreamProvider<QString> connectionProvider{"connectionProvider", [](Ref) { return g_states->stream(); }};

TEST(StateGraph, AStreamGivesItsLatestValueAtOnceAndEveryEventOnItsOwn) {
    g_states = std::make_shared<StreamController<QString>>(QStringLiteral("disconnected"));
    ProviderContainer c;
    QStringList heard;
    auto sub = c.listen(
        connectionProvider,
        [&](const std::optional<AsyncValue<QString>>&, const AsyncValue<QString>& v) {
            // The value is read even for an error. That relies on an error keeping the value
            // before it, here "connecting", and on the stream already holding a value when the
            // listener starts.
            heard << (v.hasError() ? QStringLiteral("error while ") + *v.value() : *v.value());
        },
        true);
    // The current value is there at once, without a turn of the loop. The two events added next
    // arrive through the loop, which is why the test spins for them.
    EXPECT_EQ(heard, QStringList{"disconnected"});
    g_states->add(QStringLiteral("connecting"));
    g_states->addError(std::make_exception_ptr(std::runtime_error("core died")));
    ASSERT_TRUE(test::spinUntil([&] { return heard.size() == 3; }));
    EXPECT_EQ(heard, (QStringList{"disconnected", "connecting", "error while connecting"}));
    g_states.reset();
}

// Asynchronous builds that the test completes one by one.
std::vector<std::shared_ptr<StreamController<int>>> g_pending;
// Each call adds its own gate, so the index in g_pending is the order in which builds began. The
// gate is stored before the first suspension, so a test can use it as soon as the build has
// started. A number below zero makes the build fail: -1 throws "load failed -1".
QCoro::Task<int> pendingResult() {
    auto gate = std::make_shared<StreamController<int>>();
    g_pending.push_back(gate);
    auto next = gate->stream().next();
    auto value = co_await next;
    if (*value < 0) {
        throw std::runtime_error("load failed " + std::to_string(*value));
    }
    co_return *value;
}
const FutureProvider<int> slowProvider{"slowProvider", [](Ref) { return pendingResult(); }};

TEST(StateGraph, ASupersededBuildIsDroppedWhileAWaiterGetsTheNewValue) {
    g_pending.clear();
    ProviderContainer c;
    std::vector<AsyncValue<int>> heard;
    auto sub = c.listen(slowProvider, [&](const auto&, const AsyncValue<int>& v) { heard.push_back(v); });
    EXPECT_TRUE(c.read(slowProvider).isLoading());
    std::optional<int> waited;
    // Named lambdas: a coroutine's captures live in the closure, which must outlive it.
    auto wait = [&]() -> QCoro::Task<void> { waited = co_await c.future(slowProvider); };
    // Runs up to the co_await and stops there, so the waiter is already waiting on the first build
    // when that build is superseded.
    auto waiter = wait();

    // Starts the second build at once, while the first still waits. From here gate 1 belongs to
    // the current build and gate 0 to the dropped one.
    c.invalidate(slowProvider);
    ASSERT_EQ(g_pending.size(), 2u);
    g_pending[1]->add(2);
    ASSERT_TRUE(test::spinUntil([&] { return waited.has_value(); }));
    EXPECT_EQ(*waited, 2);
    g_pending[0]->add(1); // the superseded build answers late
    // There is no event to wait for, since the late answer should cause none. A fixed spin gives
    // it time to do harm before the checks.
    test::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(c.read(slowProvider), AsyncValue<int>::data(2));
    // Only the final value is heard: going from loading to loading on the invalidation is no
    // change for a listener.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], AsyncValue<int>::data(2));
}

TEST(StateGraph, AReloadKeepsTheLastValueAndErrorUntilItsResult) {
    g_pending.clear();
    ProviderContainer c;
    auto sub = c.listen(slowProvider, [](const auto&, const auto&) {});
    g_pending[0]->add(7);
    ASSERT_TRUE(test::spinUntil([&] { return c.read(slowProvider).hasValue(); }));

    c.invalidate(slowProvider);
    // The value stays readable while the new build runs, so a reader can go on showing 7; having a
    // value does not mean that loading is over.
    auto reloading = c.read(slowProvider);
    EXPECT_TRUE(reloading.isLoading());
    EXPECT_EQ(reloading.value(), 7);
    // A negative number makes pendingResult throw, so this reload ends in an error.
    g_pending[1]->add(-1);
    ASSERT_TRUE(test::spinUntil([&] { return !c.read(slowProvider).isLoading(); }));
    auto failed = c.read(slowProvider);
    EXPECT_TRUE(failed.hasError());
    EXPECT_EQ(failed.value(), 7); // an error while the older value is held

    c.invalidate(slowProvider);
    auto again = c.read(slowProvider);
    EXPECT_TRUE(again.isLoading());
    // Loading, error and value can all hold at once. Code that picks one state to show must choose
    // which of them to test first.
    EXPECT_TRUE(again.hasError());
    EXPECT_EQ(again.value(), 7);
    g_pending[2]->add(-2);
    // The future follows the running build and fails with it; it does not settle for the 7 that is
    // still held.
    EXPECT_THROW(test::await(c.future(slowProvider)), std::runtime_error);
}

// A slow value that also depends on the source.
const FutureProvider<int> slowSourceProvider{"slowSourceProvider", [](Ref ref) {
                                                 (void)ref.watch(sourceProvider);
                                                 // The source is watched before this call, so the
                                                 // dependency is known even while the build is
                                                 // pending, and a change of the source can start a
                                                 // new build before the old one ends.
                                                 return pendingResult();
                                             }};

TEST(StateGraph, AReloadSaysWhetherItWasAskedForOrFollowsAChangedDependency) {
    g_pending.clear();
    ProviderContainer c;
    auto sub = c.listen(slowSourceProvider, [](const auto&, const auto&) {});
    // A first load has nothing to refresh, so it counts as loading only.
    EXPECT_FALSE(c.read(slowSourceProvider).isRefreshing());
    g_pending[0]->add(7);
    ASSERT_TRUE(test::spinUntil([&] { return c.read(slowSourceProvider).hasValue(); }));

    // Asked for: a refresh, the last value kept.
    c.invalidate(slowSourceProvider);
    EXPECT_TRUE(c.read(slowSourceProvider).isRefreshing());
    EXPECT_EQ(c.read(slowSourceProvider).value(), 7);
    g_pending[1]->add(8);
    ASSERT_TRUE(test::spinUntil([&] { return !c.read(slowSourceProvider).isLoading(); }));
    EXPECT_FALSE(c.read(slowSourceProvider).isRefreshing());

    // What it is built from changed: a plain reload.
    c.notifier(sourceProvider)->set(5);
    EXPECT_TRUE(c.read(slowSourceProvider).isLoading());
    EXPECT_FALSE(c.read(slowSourceProvider).isRefreshing());
    g_pending[2]->add(9);
    ASSERT_TRUE(test::spinUntil([&] { return !c.read(slowSourceProvider).isLoading(); }));

    // Both in one batch: the changed dependency wins.
    {
        // The batch holds both changes back until its destructor runs at the closing brace, so the
        // reads below must stay outside the block.
        ProviderContainer::Batch batch(c);
        c.invalidate(slowSourceProvider);
        c.notifier(sourceProvider)->set(6);
    }
    EXPECT_TRUE(c.read(slowSourceProvider).isLoading());
    EXPECT_FALSE(c.read(slowSourceProvider).isRefreshing());
    // The three earlier builds used gates 0 to 2, so index 3 is the single build made for the
    // whole batch. Had each change started its own, this would release the superseded one and the
    // next line would wait in vain.
    g_pending[3]->add(10);
    EXPECT_EQ(test::await(c.future(slowSourceProvider)), 10);
}

// Auto-dispose: a provider that counts its builds and disposals.
int g_autoBuilds = 0;
int g_autoDisposals = 0;
// The value is the number of the build that made it, so reading 2 proves that the provider was
// built again. The dispose hook is registered anew in each build.
const Provider<int> autoProvider{"autoProvider",
                                 [](Ref ref) {
                                     ++g_autoBuilds;
                                     ref.onDispose([] { ++g_autoDisposals; });
                                     return g_autoBuilds;
                                 },
                                 Lifetime::autoDispose};

TEST(StateGraph, AutoDisposeWaitsForAQueuedTurn) {
    g_autoBuilds = g_autoDisposals = 0;
    ProviderContainer c;
    auto first = c.listen(autoProvider, [](const auto&, const auto&) {});
    // The last listener leaves, but disposal is only queued for a later turn. The new listener
    // arrives before that turn, so the same build is kept: one build, no disposal.
    first.cancel();
    auto second = c.listen(autoProvider, [](const auto&, const auto&) {}); // back within the turn
    test::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(g_autoBuilds, 1);
    EXPECT_EQ(g_autoDisposals, 0);
    EXPECT_TRUE(c.exists(autoProvider));

    second.cancel();
    // Still there straight after the cancel; it goes only once the loop has turned.
    EXPECT_TRUE(c.exists(autoProvider));
    ASSERT_TRUE(test::spinUntil([&] { return !c.exists(autoProvider); }));
    EXPECT_EQ(g_autoDisposals, 1);
    EXPECT_EQ(c.read(autoProvider), 2); // built afresh
}

// A family by key, counting builds per key.
std::map<QString, int> g_familyBuilds;
// The key is captured by copy because the provider outlives this call. A key new to the map starts
// at zero, so its first build gives "a1" and the second "a2".
const Family<QString, Provider<QString>> greetingProvider{[](const QString& key) {
    return Provider<QString>("greetingProvider", [key](Ref) {
        return key + QString::number(++g_familyBuilds[key]);
    });
}};

TEST(StateGraph, OneFamilyKeyIsInvalidatedAlone) {
    g_familyBuilds.clear();
    ProviderContainer c;
    // Compares addresses: the family keeps one provider object for a key. The invalidation below
    // depends on it, since it names the provider through a fresh call.
    EXPECT_EQ(&greetingProvider("a"), &greetingProvider("a"));
    EXPECT_EQ(c.read(greetingProvider("a")), "a1");
    EXPECT_EQ(c.read(greetingProvider("b")), "b1");
    c.invalidate(greetingProvider("a"));
    EXPECT_EQ(c.read(greetingProvider("a")), "a2");
    EXPECT_EQ(c.read(greetingProvider("b")), "b1");
}

// A notifier whose build reads a setting, and a fake of it.
class CounterNotifier : public Notifier<int> {
public:
    // Watching the source means that a change of it rebuilds the notifier, and whatever
    // increment() had added is lost. With the source at 1 the state starts at 10.
    int build() override { return ref().watch(sourceProvider) * 10; }
    void increment() { setState(state() + 1); }
};
const NotifierProvider<CounterNotifier> counterProvider{"counterProvider"};

// Only the build is replaced, so increment() still works on the fake's state and takes -1 to 0.
// This build watches nothing, so the source has no effect on it.
class FakeCounterNotifier final : public CounterNotifier {
public:
    int build() override { return -1; }
};

TEST(StateGraph, OverridesByValueAndByBuild) {
    ProviderContainer c({
        sourceProvider.overrideWithValue(4),
        leftProvider.overrideWith([](Ref ref) { return ref.watch(sourceProvider) * 1000; }),
        slowProvider.overrideWithValue(9),
        counterProvider.overrideWith([] { return std::make_shared<FakeCounterNotifier>(); }),
        connectionProvider.overrideWithValue(QStringLiteral("connected")),
    });
    EXPECT_EQ(c.read(sourceProvider), 4);
    EXPECT_EQ(c.read(leftProvider), 4000);
    EXPECT_EQ(c.read(rightProvider), 104); // not overridden, over the overridden source
    EXPECT_EQ(c.read(slowProvider), AsyncValue<int>::data(9));
    // A fixed value serves both ways of asking: the read above gives finished data at once, and
    // the future completes with the same number though no build ran.
    EXPECT_EQ(test::await(c.future(slowProvider)), 9);
    EXPECT_EQ(c.read(counterProvider), -1);
    c.notifier(counterProvider)->increment();
    EXPECT_EQ(c.read(counterProvider), 0);
    EXPECT_EQ(c.read(connectionProvider), AsyncValue<QString>::data("connected"));
}

TEST(StateGraph, ANotifierRebuildsWithANewInstanceAndTheOldOneChangesNothing) {
    ProviderContainer c;
    // Keeps hold of this instance so that the test can still call it after the provider has moved
    // on to another.
    auto first = c.notifier(counterProvider);
    first->increment();
    EXPECT_EQ(c.read(counterProvider), 11);
    // The rebuild makes a new notifier from the new source, 2 * 10, and the increment made on the
    // old one is gone.
    c.notifier(sourceProvider)->set(2);
    EXPECT_EQ(c.read(counterProvider), 20);
    EXPECT_FALSE(first->mounted());
    // On a replaced notifier a write is ignored quietly while reading the state throws. A late
    // callback may therefore set, but must check mounted() before it reads.
    first->setState(99);
    EXPECT_EQ(c.read(counterProvider), 20);
    EXPECT_THROW((void)first->state(), ProviderDisposedError);
    c.notifier(counterProvider)->increment();
    EXPECT_EQ(c.read(counterProvider), 21);
}

// A provider whose build listens to the source: once with firing at once, once without.
std::vector<std::string> g_listenLog;
const StateProvider<int> generationProvider{"generationProvider", [](Ref) { return 0; }};
const Provider<NoValue> wiringProvider{"wiringProvider", [](Ref ref) {
                                           const int gen = ref.watch(generationProvider);
                                           // Listening does not make the source a dependency: a
                                           // change of it calls the listener but does not rebuild
                                           // this provider. Only the generation, which is watched,
                                           // does that. The captured gen tells which build
                                           // registered the listener.
                                           ref.listen(
                                               sourceProvider,
                                               [gen](const std::optional<int>& p, const int& n) {
                                                   g_listenLog.push_back("g" + std::to_string(gen) + " now " +
                                                                         std::to_string(p.value_or(-1)) + "->" +
                                                                         std::to_string(n));
                                               },
                                               true);
                                           // Without the final true there is no call at
                                           // registration, so its first line in the log comes with
                                           // the first change.
                                           ref.listen(sourceProvider, [gen](const std::optional<int>&, const int& n) {
                                               g_listenLog.push_back("g" + std::to_string(gen) + " change " +
                                                                     std::to_string(n));
                                           });
                                           return NoValue{};
                                       }};

TEST(StateGraph, ListenInsideAProviderEndsWhenItRebuilds) {
    g_listenLog.clear();
    ProviderContainer c;
    c.read(wiringProvider);
    EXPECT_EQ(g_listenLog, (std::vector<std::string>{"g0 now -1->1"}));
    c.notifier(sourceProvider)->set(2);
    c.notifier(generationProvider)->set(1); // rebuild: the old listeners end
    c.notifier(sourceProvider)->set(3);
    // The new build's listener starts without a previous value, hence "-1->2" although the source
    // was known before. The change to 3 is logged only under g1, in the order of registration,
    // which shows that the g0 pair ended with its build.
    EXPECT_EQ(g_listenLog, (std::vector<std::string>{"g0 now -1->1", "g0 now 1->2", "g0 change 2", "g1 now -1->2",
                                                     "g1 now 2->3", "g1 change 3"}));
}

// A cycle through two providers.
extern const Provider<int> pingProvider;
// Naming pingProvider before it is defined is fine, as the lambda runs on a read and not while the
// constants are set up.
const Provider<int> pongProvider{"pongProvider", [](Ref ref) { return ref.watch(pingProvider) + 1; }};
const Provider<int> pingProvider{"pingProvider", [](Ref ref) { return ref.watch(pongProvider) + 1; }};
// A cycle that closes only after an asynchronous step.
extern const FutureProvider<int> laterProvider;
// While the other provider is loading it has no value, so this gives 0 and finishes its own build.
const Provider<int> earlierProvider{"earlierProvider", [](Ref ref) { return ref.watch(laterProvider).value().value_or(0); }};
const FutureProvider<int> laterProvider{"laterProvider", [](Ref ref) -> QCoro::Task<int> {
                                            co_await pendingResult();
                                            // The watch comes after the wait, when earlierProvider
                                            // has long been built. No chain of running builds
                                            // shows the loop by then; it has to be found from the
                                            // recorded dependencies.
                                            co_return ref.watch(earlierProvider) + 1;
                                        }};

TEST(StateGraph, ACycleIsReportedNotHung) {
    ProviderContainer c;
    // Caught by hand instead of with EXPECT_THROW so that the message can be checked: the path
    // begins and ends with the provider that was read.
    try {
        c.read(pingProvider);
        FAIL() << "no cycle reported";
    } catch (const ProviderCycleError& e) {
        EXPECT_STREQ(e.what(), "Circular dependency between providers: pingProvider -> pongProvider -> pingProvider");
    }

    g_pending.clear();
    EXPECT_EQ(c.read(earlierProvider), 0);
    g_pending[0]->add(1);
    ASSERT_TRUE(test::spinUntil([&] { return !c.read(laterProvider).isLoading(); }));
    auto later = c.read(laterProvider);
    ASSERT_TRUE(later.hasError());
    // A cycle found in an asynchronous build is not thrown at the reader; it ends up as the error
    // of that provider's value.
    EXPECT_THROW(std::rethrow_exception(later.error()), ProviderCycleError);
}

TEST(StateGraph, APlainBuildFailureReachesTheReader) {
    const Provider<int> failing{"failing", [](Ref) -> int { throw std::runtime_error("no store"); }};
    // Captures the local provider by reference, so both are declared before the container and
    // outlive it. The failure passes through this build to whoever reads it.
    const Provider<int> above{"above", [&failing](Ref ref) { return ref.watch(failing) + 1; }};
    ProviderContainer c;
    EXPECT_THROW(c.read(above), std::runtime_error);
    std::vector<std::string> errors;
    // With firing at once and an error handler, a build that already failed is reported to the
    // handler, and listen itself does not throw.
    auto sub = c.listen(
        failing, [](const auto&, const auto&) {}, true,
        [&](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& x) {
                errors.emplace_back(x.what());
            }
        });
    EXPECT_EQ(errors, (std::vector<std::string>{"no store"}));
}

// Disposal order: leaf <- mid <- top, each noting its dispose hook.
const Provider<int> leafProvider{"leafProvider", [](Ref ref) {
                                     ref.onDispose([] { note("leaf"); });
                                     return 1;
                                 }};
const Provider<int> midProvider{"midProvider", [](Ref ref) {
                                    ref.onDispose([] { note("mid"); });
                                    return ref.watch(leafProvider) + 1;
                                }};
const Provider<int> topProvider{"topProvider", [](Ref ref) {
                                    ref.onDispose([] { note("top"); });
                                    // Watches the leaf directly as well as through mid, so the
                                    // leaf has two dependents and must wait for both to go.
                                    return ref.watch(midProvider) + ref.watch(leafProvider);
                                }};
const Provider<int> otherProvider{"otherProvider", [](Ref ref) {
                                      ref.onDispose([] { note("other"); });
                                      return 0;
                                  }};

TEST(StateGraph, DestroyingTheContainerDisposesDependentsFirst) {
    g_log.clear();
    Ref kept;
    // Copies the Ref out of its build so that it outlives the container, which stands for a
    // callback that fires too late.
    const Provider<int> capture{"capture", [&kept](Ref ref) {
                                    kept = ref;
                                    return 0;
                                }};
    {
        ProviderContainer c;
        c.read(leafProvider); // built first, so creation order alone would dispose it first
        c.read(otherProvider);
        // Builds mid on the way, so both top and mid are newer than other. Once top is gone, mid
        // is free and goes before other. The leaf is freed with mid, but being the oldest it comes
        // last.
        c.read(topProvider);
        c.read(capture);
        EXPECT_TRUE(kept.mounted());
    }
    // Each round takes the newest provider that nothing watches any more.
    EXPECT_EQ(g_log, (std::vector<std::string>{"top", "mid", "other", "leaf"}));
    // A Ref kept past its container can still be asked whether it is mounted; watch and read throw
    // instead of reaching for the graph that is gone.
    EXPECT_FALSE(kept.mounted());
    EXPECT_THROW(kept.watch(leafProvider), ProviderDisposedError);
    EXPECT_THROW(kept.read(leafProvider), ProviderDisposedError);
}

TEST(StateGraph, AWaiterOfADisposedProviderFailsInsteadOfHanging) {
    g_pending.clear();
    std::optional<std::string> failure;
    // The closure is declared outside the inner block because the coroutine is resumed after that
    // block ends. The container is gone by then, so the handler touches only failure.
    auto wait = [&failure](ProviderContainer& c) -> QCoro::Task<void> {
        try {
            co_await c.future(slowProvider);
        } catch (const ProviderDisposedError& e) {
            failure = e.what();
        }
    };
    {
        ProviderContainer c;
        auto waiter = wait(c);
    }
    ASSERT_TRUE(test::spinUntil([&] { return failure.has_value(); }));
    EXPECT_EQ(*failure, "slowProvider was disposed");
    // The gate is kept alive by g_pending, so the build can still be finished after its container
    // has been destroyed.
    g_pending[0]->add(0); // the orphaned build ends; its result goes nowhere
    test::spinFor(std::chrono::milliseconds(10));
}

// An asynchronous notifier: changes wait for its first load.
class ListNotifier final : public AsyncNotifier<QStringList> {
public:
    // The shared pointer to itself keeps the notifier alive across the wait, during which it may
    // be replaced or disposed. The number from the gate is ignored unless it is negative, which
    // makes the load fail.
    QCoro::Task<QStringList> build() override {
        auto self = sharedSelf<ListNotifier>();
        co_await pendingResult();
        co_return QStringList{"a"};
    }
    // Waits for the load and then works on a copy of the list, so the item joins what was loaded
    // instead of being overwritten by it. The item is taken by value because a reference could
    // dangle by the time the wait ends.
    QCoro::Task<void> add(QString item) {
        auto self = sharedSelf<ListNotifier>();
        auto list = co_await future();
        list << item;
        // The notifier may have been replaced or disposed during the wait, and then its change is
        // dropped.
        if (mounted()) {
            setValue(list);
        }
    }
};
const AsyncNotifierProvider<ListNotifier> listProvider{"listProvider"};

TEST(StateGraph, AnAsyncNotifierChangeWaitsForTheFirstLoad) {
    g_pending.clear();
    ProviderContainer c;
    std::vector<AsyncValue<QStringList>> heard;
    auto sub = c.listen(listProvider, [&](const auto&, const AsyncValue<QStringList>& v) { heard.push_back(v); }, true);
    bool added = false;
    auto add = [&]() -> QCoro::Task<void> {
        co_await c.notifier(listProvider)->add("b");
        added = true;
    };
    auto adding = add();
    EXPECT_FALSE(added);
    g_pending[0]->add(0);
    ASSERT_TRUE(test::spinUntil([&] { return added; }));
    // The loaded list is heard on its own before the one with "b": the build's result is published
    // before the waiting change goes on.
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_TRUE(heard[0].isLoading());
    EXPECT_EQ(heard[1], AsyncValue<QStringList>::data({"a"}));
    EXPECT_EQ(heard[2], AsyncValue<QStringList>::data({"a", "b"}));
}

TEST(StateGraph, AValueSetWhileTheBuildRunsIsNotUndoneByTheBuild) {
    g_pending.clear();
    ProviderContainer c;
    EXPECT_TRUE(c.read(listProvider).isLoading());
    // The build is still held at its gate. When it is released it returns "a", and that result
    // must give way to the value set here.
    c.notifier(listProvider)->setValue({"set"});
    g_pending[0]->add(0);
    test::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(c.read(listProvider), AsyncValue<QStringList>::data({"set"}));
    // The next build is the notifier's own again.
    c.invalidate(listProvider);
    // The second build has to reach its gate before index 1 exists. No listener is attached in
    // this test, so it waits for the build instead of expecting it at once.
    ASSERT_TRUE(test::spinUntil([&] { return g_pending.size() == 2; }));
    g_pending[1]->add(0);
    ASSERT_TRUE(test::spinUntil([&] { return c.read(listProvider) == AsyncValue<QStringList>::data({"a"}); }));
}

} // namespace
