#include "base/clock.h"
#include "base/detached.h"
#include "base/stream.h"
#include "mihomo/fail_closed_guard.h"
#include "test_support/async.h"
#include "vpn_engine/engine_rest_exception.h"

#include <gtest/gtest.h>

using namespace tarvel;
using namespace tarvel::test;
using namespace std::chrono_literals;

namespace {

using Change = std::pair<bool, bool>;

// The guard's owner: counts loads and hand-backs, can hold a load or the kill-switch read open
// until told, and can make each of them fail.
struct Owner {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    QStringList log;
    std::vector<Change> changes;
    QStringList calls; // "load", "loaded", "handBack", "killSwitch"
    bool holdLoad = false;
    bool holdKillSwitch = false;
    StreamController<int> loadGate;
    StreamController<int> killSwitchGate;
    std::exception_ptr loadFailure;
    std::exception_ptr handBackFailure;
    std::optional<bool> killSwitch = false; // none: the read fails
    bool withReader = true;
    std::chrono::milliseconds hold = 30s;
    std::unique_ptr<FailClosedGuard> guard;

    static QCoro::Task<void> load(Owner* self) {
        self->calls.append(QStringLiteral("load"));
        if (self->holdLoad) {
            auto opened = self->loadGate.stream().next();
            co_await opened;
        }
        if (self->loadFailure) {
            std::rethrow_exception(self->loadFailure);
        }
        self->calls.append(QStringLiteral("loaded"));
    }
    static QCoro::Task<void> handBack(Owner* self) {
        self->calls.append(QStringLiteral("handBack"));
        if (self->handBackFailure) {
            std::rethrow_exception(self->handBackFailure);
        }
        co_return;
    }
    static QCoro::Task<bool> readKillSwitch(Owner* self) {
        self->calls.append(QStringLiteral("killSwitch"));
        if (self->holdKillSwitch) {
            auto opened = self->killSwitchGate.stream().next();
            co_await opened;
        }
        if (!self->killSwitch) {
            throw std::runtime_error("settings unreadable");
        }
        co_return *self->killSwitch;
    }

    FailClosedGuard& make() {
        FailClosedGuard::ReadKillSwitch reader;
        if (withReader) {
            reader = [this] { return readKillSwitch(this); };
        }
        guard = std::make_unique<FailClosedGuard>([this] { return load(this); }, [this] { return handBack(this); },
                                                  [this](const QString& line) { log.append(line); },
                                                  [this](bool a, bool u) { changes.emplace_back(a, u); },
                                                  std::move(reader), clock, hold);
        return *guard;
    }
    [[nodiscard]] int count(const QString& call) const { return static_cast<int>(calls.count(call)); }
};

// Starts an engage without waiting for it; its answer lands in `out`.
void startEngage(FailClosedGuard& guard, std::optional<bool>& out) {
    startDetached([](FailClosedGuard* g, std::optional<bool>* answer) -> QCoro::Task<void> {
        auto engaging = g->engage();
        *answer = co_await engaging;
    }(&guard, &out));
}

const QString kHeldTimed = QStringLiteral("fail-closed: traffic held while the session is restored");
const QString kHeldKill = QStringLiteral("fail-closed: traffic held until a session comes back (kill switch)");

} // namespace

TEST(FailClosedGuard, TimedHoldEndsAfterThirtySeconds) {
    Owner owner;
    auto& guard = owner.make();
    EXPECT_TRUE(await(guard.engage()));
    EXPECT_TRUE(guard.active());
    EXPECT_FALSE(guard.untilRestored());
    EXPECT_EQ(owner.changes, (std::vector<Change>{{true, false}}));
    EXPECT_EQ(owner.log, QStringList{kHeldTimed});

    // Engaging again loads nothing and leaves the timer where it was.
    owner.clock->advance(20s);
    EXPECT_TRUE(await(guard.engage()));
    EXPECT_EQ(owner.count("load"), 1);
    owner.clock->advance(9900ms);
    EXPECT_EQ(owner.count("handBack"), 0);
    owner.clock->advance(200ms);
    spinUntil([&] { return owner.count("handBack") == 1; });
    EXPECT_EQ(owner.count("handBack"), 1);
    EXPECT_FALSE(guard.active());
    EXPECT_EQ(owner.changes, (std::vector<Change>{{true, false}, {false, false}}));
    EXPECT_EQ(owner.log.back(),
              "fail-closed: handing the network back (nothing restored the session within 30s)");
    owner.clock->advance(60s);
    EXPECT_EQ(owner.count("handBack"), 1);
}

TEST(FailClosedGuard, KillSwitchHoldsUntilReleased) {
    Owner owner;
    owner.killSwitch = true;
    auto& guard = owner.make();
    EXPECT_TRUE(await(guard.engage()));
    EXPECT_TRUE(guard.untilRestored());
    EXPECT_EQ(owner.changes, (std::vector<Change>{{true, false}, {true, true}}));
    EXPECT_EQ(owner.log, QStringList{kHeldKill});
    owner.clock->advance(std::chrono::hours(2));
    spinFor(20ms);
    EXPECT_TRUE(guard.active());
    EXPECT_EQ(owner.count("handBack"), 0);

    await(guard.release(QStringLiteral("the user stopped protection")));
    EXPECT_FALSE(guard.active());
    EXPECT_FALSE(guard.untilRestored());
    EXPECT_EQ(owner.changes.back(), (Change{false, false}));
    EXPECT_EQ(owner.log.back(), "fail-closed: handing the network back (the user stopped protection)");
    EXPECT_EQ(owner.count("handBack"), 1);

    // Releasing an inactive guard logs nothing and calls nothing.
    const auto logged = owner.log.size();
    const auto changed = owner.changes.size();
    await(guard.release(QStringLiteral("again")));
    EXPECT_EQ(owner.log.size(), logged);
    EXPECT_EQ(owner.changes.size(), changed);
    EXPECT_EQ(owner.count("handBack"), 1);
}

TEST(FailClosedGuard, AnUnreadableKillSwitchFallsBackToTheTimedHold) {
    for (const bool withReader : {true, false}) {
        Owner owner;
        owner.killSwitch.reset();
        owner.withReader = withReader;
        auto& guard = owner.make();
        EXPECT_TRUE(await(guard.engage()));
        ASSERT_EQ(owner.log.size(), 2);
        EXPECT_TRUE(owner.log[0].startsWith("fail-closed: could not read the kill-switch setting ("));
        EXPECT_TRUE(owner.log[0].endsWith(") — the block will end by itself"));
        EXPECT_EQ(withReader, owner.log[0].contains("settings unreadable"));
        EXPECT_EQ(owner.log[1], kHeldTimed);
        EXPECT_FALSE(guard.untilRestored());
        owner.clock->advance(31s);
        EXPECT_TRUE(spinUntil([&] { return !guard.active(); }));
    }
}

TEST(FailClosedGuard, ABlockThatCannotLoadLeavesTheTrafficOpen) {
    Owner owner;
    owner.loadFailure = std::make_exception_ptr(EngineRestException(QStringLiteral("config_invalid"), 400));
    auto& guard = owner.make();
    EXPECT_FALSE(await(guard.engage()));
    EXPECT_FALSE(guard.active());
    EXPECT_EQ(owner.log, QStringList{"fail-closed: could not close the traffic (EngineException(config_invalid, "
                                     "http:400)) — it stays open"});
    EXPECT_EQ(owner.count("killSwitch"), 0);
    EXPECT_EQ(owner.count("handBack"), 0); // the caller restores the DNS itself
    EXPECT_EQ(owner.changes, (std::vector<Change>{{true, false}, {false, false}}));
    owner.clock->advance(60s);
    EXPECT_EQ(owner.count("handBack"), 0);
}

TEST(FailClosedGuard, SupersededAndFailedHandBacks) {
    Owner owner;
    auto& guard = owner.make();
    ASSERT_TRUE(await(guard.engage()));
    guard.supersededByWorkingSession();
    EXPECT_FALSE(guard.active());
    EXPECT_EQ(owner.log.back(), "fail-closed: a working session replaced the block");
    owner.clock->advance(60s);
    spinFor(20ms);
    EXPECT_EQ(owner.count("handBack"), 0);
    const auto logged = owner.log.size();
    guard.supersededByWorkingSession(); // nothing held: nothing to say
    EXPECT_EQ(owner.log.size(), logged);

    owner.handBackFailure = std::make_exception_ptr(std::runtime_error("networksetup failed"));
    ASSERT_TRUE(await(guard.engage()));
    await(guard.release(QStringLiteral("quit")));
    EXPECT_FALSE(guard.active());
    EXPECT_EQ(owner.log.back(), "fail-closed: handing the network back FAILED: networksetup failed");
}

TEST(FailClosedGuard, AReleaseDuringASlowEngageHandsBackOnceAfterTheLoad) {
    for (const bool duringKillSwitchRead : {false, true}) {
        Owner owner;
        owner.holdLoad = !duringKillSwitchRead;
        owner.holdKillSwitch = duringKillSwitchRead;
        owner.killSwitch = true;
        auto& guard = owner.make();
        std::optional<bool> engaged;
        startDetached([](FailClosedGuard* g, std::optional<bool>* out) -> QCoro::Task<void> {
            auto engaging = g->engage();
            *out = co_await engaging;
        }(&guard, &engaged));
        // Loading already counts as blocked, so a quit that checks first does release.
        EXPECT_TRUE(guard.active());
        EXPECT_EQ(owner.changes, (std::vector<Change>{{true, false}}));

        bool released = false;
        startDetached([](FailClosedGuard* g, bool* done) -> QCoro::Task<void> {
            auto releasing = g->release(QStringLiteral("the app quit"));
            co_await releasing;
            *done = true;
        }(&guard, &released));
        spinFor(20ms);
        EXPECT_FALSE(guard.active());
        EXPECT_FALSE(released); // it waits for the load, which must not land after the hand-back
        EXPECT_EQ(owner.count("handBack"), 0);

        (duringKillSwitchRead ? owner.killSwitchGate : owner.loadGate).add(1);
        ASSERT_TRUE(spinUntil([&] { return released && engaged.has_value(); }));
        EXPECT_FALSE(*engaged);
        EXPECT_EQ(owner.calls.filter("handBack").size(), 1);
        EXPECT_EQ(owner.calls.indexOf("handBack"), owner.calls.size() - 1); // after the load
        EXPECT_FALSE(guard.active());
        EXPECT_EQ(owner.changes, (std::vector<Change>{{true, false}, {false, false}}));
        EXPECT_EQ(owner.log, QStringList{"fail-closed: handing the network back (the app quit)"});
        owner.clock->advance(std::chrono::hours(1));
        spinFor(20ms);
        EXPECT_EQ(owner.count("handBack"), 1);
    }
}

TEST(FailClosedGuard, ASupersedeOrDisposeDuringASlowEngageHandsNothingBack) {
    for (const bool dispose : {false, true}) {
        Owner owner;
        owner.holdLoad = true;
        auto& guard = owner.make();
        std::optional<bool> engaged;
        startDetached([](FailClosedGuard* g, std::optional<bool>* out) -> QCoro::Task<void> {
            auto engaging = g->engage();
            *out = co_await engaging;
        }(&guard, &engaged));
        if (dispose) {
            guard.dispose();
        } else {
            guard.supersededByWorkingSession();
        }
        owner.loadGate.add(1);
        ASSERT_TRUE(spinUntil([&] { return engaged.has_value(); }));
        EXPECT_FALSE(*engaged);
        owner.clock->advance(std::chrono::hours(1));
        spinFor(20ms);
        EXPECT_EQ(owner.count("handBack"), 0);
        EXPECT_EQ(owner.clock->pendingTimers(), 0u);
    }
}

TEST(FailClosedGuard, DisposeCancelsTheHold) {
    Owner owner;
    auto& guard = owner.make();
    ASSERT_TRUE(await(guard.engage()));
    EXPECT_EQ(owner.clock->pendingTimers(), 1u);
    guard.dispose();
    EXPECT_EQ(owner.clock->pendingTimers(), 0u);
    owner.clock->advance(60s);
    spinFor(20ms);
    EXPECT_EQ(owner.count("handBack"), 0);
    EXPECT_TRUE(guard.active()); // the block stays in the core
}

TEST(FailClosedGuard, ASecondEngageAnswersTheOutcomeOfTheLoadInFlight) {
    const struct {
        const char* name;
        bool loadFails;
        bool releaseMeanwhile;
        bool expected;
    } cases[] = {
        {"the load succeeds", false, false, true},
        {"the load fails", true, false, false},
        {"a release overtakes the load", false, true, false},
    };
    for (const auto& c : cases) {
        Owner owner;
        owner.holdLoad = true;
        if (c.loadFails) {
            owner.loadFailure = std::make_exception_ptr(std::runtime_error("core refused the block"));
        }
        auto& guard = owner.make();
        std::optional<bool> first;
        std::optional<bool> second;
        startEngage(guard, first);
        startEngage(guard, second);
        // Nothing is held yet, so the second engage may not say it is.
        EXPECT_FALSE(second.has_value()) << c.name;
        if (c.releaseMeanwhile) {
            startDetached(guard.release(QStringLiteral("the app quit")));
        }
        owner.loadGate.add(1);
        ASSERT_TRUE(spinUntil([&] { return first.has_value() && second.has_value(); })) << c.name;
        EXPECT_EQ(*first, c.expected) << c.name;
        EXPECT_EQ(*second, c.expected) << c.name;
        EXPECT_EQ(guard.active(), c.expected) << c.name;
        EXPECT_EQ(owner.count("load"), 1) << c.name;
        EXPECT_EQ(owner.clock->pendingTimers(), c.expected ? 1u : 0u) << c.name;
    }
}

TEST(FailClosedGuard, AnEngageWaitingWhenTheGuardGoesAnswersFalse) {
    Owner owner;
    owner.holdLoad = true;
    auto& guard = owner.make();
    std::optional<bool> first;
    std::optional<bool> second;
    startEngage(guard, first);
    startEngage(guard, second);
    owner.guard.reset();
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(*second);
    owner.loadGate.add(1);
    ASSERT_TRUE(spinUntil([&] { return first.has_value(); }));
    EXPECT_FALSE(*first);
}

TEST(FailClosedGuard, TheHoldReasonNamesTheConfiguredHold) {
    const struct {
        std::chrono::milliseconds hold;
        const char* reason;
    } cases[] = {{5s, "nothing restored the session within 5s"},
                 {1500ms, "nothing restored the session within 1500ms"}};
    for (const auto& c : cases) {
        Owner owner;
        owner.hold = c.hold;
        auto& guard = owner.make();
        ASSERT_TRUE(await(guard.engage()));
        owner.clock->advance(c.hold);
        ASSERT_TRUE(spinUntil([&] { return owner.count("handBack") == 1; })) << c.reason;
        EXPECT_EQ(owner.log.back(), QStringLiteral("fail-closed: handing the network back (") +
                                        QString::fromUtf8(c.reason) + QLatin1Char(')'));
    }
}
