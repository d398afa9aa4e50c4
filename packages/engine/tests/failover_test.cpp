#include "failover/channel_health.h"
#include "failover/death_detector.h"
#include "failover/failover_state_machine.h"
#include "failover/throttle_detector.h"
#include "failover/throughput_sampler.h"
#include "test_support/async.h"

#include <gtest/gtest.h>
#include <vector>

using namespace tarvel;
using namespace std::chrono_literals;

namespace {

const Timestamp t0 = Timestamp::fromSeconds(1'700'000'000);

Timestamp at(double seconds) {
    return t0.plusMicros(static_cast<std::int64_t>(seconds * 1'000'000));
}

struct Conn {
    QString id;
    QString node; // empty: no chain
    QString host;
    std::int64_t up = 0;
    std::int64_t down = 0;
};

ConnectionsSnapshot snapshot(const std::vector<Conn>& conns) {
    ConnectionsSnapshot s;
    for (const auto& c : conns) {
        ConnectionInfo info;
        info.id = c.id;
        if (!c.node.isEmpty()) {
            info.chains = QStringList{c.node, "Proxy"};
        }
        info.host = c.host;
        info.destinationIP = "10.0.0." + c.id;
        info.upload = c.up;
        info.download = c.down;
        s.connections.append(info);
    }
    return s;
}

ThroughputSample sampleWith(bool demand, std::int64_t totalDownRate, double seconds) {
    ThroughputSample s;
    s.time = at(seconds);
    s.demand = demand;
    s.totalDownRate = totalDownRate;
    return s;
}

} // namespace

TEST(ThroughputSampler, FirstSnapshotAndNoElapsedTimeGiveNoSample) {
    ThroughputSampler sampler;
    const auto s = snapshot({{"1", "Tokyo", "a.example", 0, 0}});
    EXPECT_EQ(sampler.sample(s, at(0)), std::nullopt);
    EXPECT_EQ(sampler.sample(s, at(0)), std::nullopt);
    EXPECT_EQ(sampler.sample(s, at(0.0009)), std::nullopt); // under a whole millisecond
    // The snapshot was remembered each time: the next one is measured against the last.
    auto next = sampler.sample(snapshot({{"1", "Tokyo", "a.example", 0, 2000}}), at(2.0009));
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->totalDownRate, 1000);
    EXPECT_EQ(next->time, at(2.0009));
}

TEST(ThroughputSampler, RatesCountOnlyConnectionsSeenBeforeAndNeverGoBackwards) {
    ThroughputSampler sampler;
    sampler.sample(
        snapshot({{"1", "Tokyo", "a.example", 100, 0}, {"2", "Tokyo", "b.example", 0, 5000}, {"3", "", "", 0, 0}}),
        at(0));
    auto sample = sampler.sample(snapshot({{"1", "Tokyo", "a.example", 100, 20000},       // +20000 down
                                           {"2", "Tokyo", "b.example", 0, 1000},          // went backwards: 0
                                           {"3", "", "", 0, 3},                           // no chain, +3
                                           {"4", "Osaka", "c.example", 999999, 999999}}), // new: bytes not counted
                                 at(2));
    ASSERT_TRUE(sample.has_value());
    ASSERT_EQ(sample->nodes.size(), 3u);
    EXPECT_EQ(sample->nodes[0].first, "Tokyo");
    EXPECT_EQ(sample->nodes[1].first, "");
    EXPECT_EQ(sample->nodes[2].first, "Osaka");

    struct Expect {
        QString node;
        std::int64_t rate, connections;
        QSet<QString> destinations;
        double peak;
    };
    const std::vector<Expect> expected = {
        {"Tokyo", 10000, 2, {"a.example", "b.example"}, 10000},
        {"", 2, 1, {"10.0.0.3"}, 2}, // 1.5 bytes per second rounds half away from zero
        {"Osaka", 0, 1, {"c.example"}, 0},
    };
    for (const auto& e : expected) {
        const NodeThroughput* node = sample->node(e.node);
        ASSERT_NE(node, nullptr) << e.node.toStdString();
        EXPECT_EQ(node->downRate, e.rate) << e.node.toStdString();
        EXPECT_EQ(node->connections, e.connections) << e.node.toStdString();
        EXPECT_EQ(node->destinations, e.destinations) << e.node.toStdString();
        EXPECT_DOUBLE_EQ(node->peak, e.peak) << e.node.toStdString();
    }
    EXPECT_EQ(sample->totalDownRate, 10002); // 20003 bytes over 2 s
    EXPECT_TRUE(sample->demand);             // the new connection
    EXPECT_EQ(sample->busiestNode(), "Tokyo");
}

TEST(ThroughputSampler, DemandRules) {
    struct Case {
        const char* name;
        std::vector<Conn> before;
        std::vector<Conn> after;
        bool demand;
    };
    // Each sample is taken 2 s after the previous one.
    const std::vector<Case> cases = {
        {"upload at the threshold", {{"1", "N", "h", 0, 0}}, {{"1", "N", "h", 1536, 0}}, true},
        {"upload just below it", {{"1", "N", "h", 0, 0}}, {{"1", "N", "h", 1533, 0}}, false},    // 766.5 -> 767
        {"upload rounding up to it", {{"1", "N", "h", 0, 0}}, {{"1", "N", "h", 1535, 0}}, true}, // 767.5 -> 768
        {"one new connection", {{"1", "N", "h", 0, 0}}, {{"1", "N", "h", 0, 0}, {"2", "N", "h", 0, 0}}, true},
        {"download alone", {{"1", "N", "h", 0, 0}}, {{"1", "N", "h", 0, 900000}}, false},
        {"upload of a new connection", {}, {{"1", "N", "h", 999999, 0}}, true}, // demand through being new
        {"nothing open", {{"1", "N", "h", 0, 0}}, {}, false},
        {"upload counter going back", {{"1", "N", "h", 5000, 0}}, {{"1", "N", "h", 0, 0}}, false},
    };
    for (const auto& c : cases) {
        ThroughputSampler sampler;
        sampler.sample(snapshot(c.before), at(0));
        auto sample = sampler.sample(snapshot(c.after), at(2));
        ASSERT_TRUE(sample.has_value()) << c.name;
        EXPECT_EQ(sample->demand, c.demand) << c.name;
    }
}

TEST(ThroughputSampler, PeaksDecayAndRiseAndAreForgottenOnReset) {
    struct Case {
        std::int64_t firstRate;
        std::int64_t secondRate;
        double expectedPeak;
    };
    const std::vector<Case> cases = {
        {20000, 10000, 19000}, // 20000 x 0.95
        {20000, 30000, 30000},
        {20000, 19000, 19000}, // equal to the decayed peak
        {0, 0, 0},
    };
    for (const auto& c : cases) {
        ThroughputSampler sampler;
        sampler.sample(snapshot({{"1", "N", "h", 0, 0}}), at(0));
        sampler.sample(snapshot({{"1", "N", "h", 0, c.firstRate}}), at(1));
        auto sample = sampler.sample(snapshot({{"1", "N", "h", 0, c.firstRate + c.secondRate}}), at(2));
        ASSERT_TRUE(sample.has_value());
        EXPECT_DOUBLE_EQ(sample->node("N")->peak, c.expectedPeak) << c.firstRate << " then " << c.secondRate;
        EXPECT_DOUBLE_EQ(sampler.bestEverPeak(), c.expectedPeak);
    }

    // A node absent from a sample keeps its peak; reset forgets everything.
    ThroughputSampler sampler;
    sampler.sample(snapshot({{"1", "A", "h", 0, 0}, {"2", "B", "h", 0, 0}}), at(0));
    sampler.sample(snapshot({{"1", "A", "h", 0, 50000}, {"2", "B", "h", 0, 8000}}), at(1));
    sampler.sample(snapshot({{"2", "B", "h", 0, 8000}}), at(2));
    EXPECT_DOUBLE_EQ(sampler.peaks().at("A"), 50000);
    EXPECT_DOUBLE_EQ(sampler.peaks().at("B"), 7600);
    EXPECT_DOUBLE_EQ(sampler.bestEverPeak(), 50000);
    sampler.reset();
    EXPECT_DOUBLE_EQ(sampler.bestEverPeak(), 0);
    EXPECT_EQ(sampler.sample(snapshot({{"2", "B", "h", 0, 9000}}), at(3)), std::nullopt);
}

TEST(ThroughputSample, BusiestNodeTakesTheFirstOnATie) {
    ThroughputSample sample;
    EXPECT_EQ(sample.busiestNode(), "");
    sample.nodes = {
        {"A", NodeThroughput{0, 2, {}, 0}}, {"B", NodeThroughput{0, 3, {}, 0}}, {"C", NodeThroughput{0, 3, {}, 0}}};
    EXPECT_EQ(sample.busiestNode(), "B");
    EXPECT_EQ(sample.node("D"), nullptr);
}

TEST(DeathDetector, StallTimeAndFailedProbes) {
    struct Step {
        double seconds;
        bool demand;
        std::int64_t downRate;
        std::optional<bool> probe;
        bool dead;
        std::chrono::seconds stalled;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"stall reaches the timeout",
         {{0, true, 1023, std::nullopt, false, 0s},
          {5, true, 0, std::nullopt, false, 5s},
          {8, true, 1023, std::nullopt, true, 8s}}},
        {"enough download resets the stall",
         {{0, true, 0, std::nullopt, false, 0s},
          {5, true, 0, std::nullopt, false, 5s},
          {7, true, 1024, std::nullopt, false, 0s},
          {14, true, 0, std::nullopt, false, 7s}}},
        {"no demand resets the stall",
         {{0, true, 0, std::nullopt, false, 0s},
          {7, true, 0, std::nullopt, false, 7s},
          {8, false, 0, std::nullopt, false, 0s}}},
        {"three failed probes in a row",
         {{0, false, 0, false, false, 0s}, {5, false, 0, false, false, 0s}, {10, false, 0, false, true, 0s}}},
        {"a good probe starts the count again; none leaves it",
         {{0, false, 0, false, false, 0s},
          {5, false, 0, false, false, 0s},
          {10, false, 0, true, false, 0s},
          {15, false, 0, false, false, 0s},
          {20, false, 0, std::nullopt, false, 0s},
          {25, false, 0, false, false, 0s},
          {30, false, 0, false, true, 0s}}},
    };
    for (const auto& c : cases) {
        DeathDetector detector;
        for (const auto& step : c.steps) {
            EXPECT_EQ(detector.update(sampleWith(step.demand, step.downRate, step.seconds), step.probe), step.dead)
                << c.name << " at " << step.seconds;
            EXPECT_EQ(detector.stalled(), step.stalled) << c.name << " at " << step.seconds;
        }
    }

    DeathDetector detector;
    detector.update(sampleWith(true, 0, 0), false);
    detector.update(sampleWith(true, 0, 7), false);
    detector.reset();
    EXPECT_EQ(detector.stalled(), 0s);
    EXPECT_EQ(detector.failedProbes(), 0);
    EXPECT_EQ(detector.lastSampleAt(), std::nullopt);
    // After a reset the first sample adds no stall time.
    EXPECT_FALSE(detector.update(sampleWith(true, 0, 100), false));
    EXPECT_EQ(detector.stalled(), 0s);
}

TEST(ThrottleDetector, JudgesTheBusiestNodeAtItsThresholds) {
    struct Case {
        const char* name;
        bool demand;
        std::int64_t rate;
        int destinations;
        double peak;
        ThrottleVerdict expected;
    };
    const std::vector<Case> cases = {
        {"throttled", true, 10000, 2, 50000, {true, 10000}},
        {"no demand", false, 10000, 2, 50000, {false, 0}},
        {"one destination", true, 10000, 1, 50000, {false, 0}},
        {"no peak", true, 0, 3, 0, {false, 0}},
        {"at the ratio", true, 12500, 2, 50000, {false, 12500}},
        {"just under the ratio", true, 12499, 2, 50000, {true, 12499}},
        {"at the floor", true, 49152, 2, 400000, {false, 49152}},
        {"just under the floor", true, 49151, 2, 400000, {true, 49151}},
    };
    const ThrottleDetector detector;
    for (const auto& c : cases) {
        ThroughputSample sample;
        sample.demand = c.demand;
        NodeThroughput node{c.rate, 5, {}, c.peak};
        for (int i = 0; i < c.destinations; ++i) {
            node.destinations.insert(QString("host%1").arg(i));
        }
        // A smaller node first, so the verdict must come from the busiest one.
        sample.nodes = {{"Small", NodeThroughput{1, 1, {"x", "y"}, 900000}}, {"Busy", node}};
        EXPECT_EQ(detector.evaluate(sample), c.expected) << c.name;
    }
    ThroughputSample empty;
    empty.demand = true;
    EXPECT_EQ(detector.evaluate(empty), (ThrottleVerdict{false, 0}));
}

namespace {
struct Tick {
    double seconds;
    bool bad;
    FailoverSignal signal;
    FailoverPhase phase;
};

void runTicks(FailoverStateMachine& machine, const std::vector<Tick>& ticks, const char* name) {
    for (const auto& t : ticks) {
        EXPECT_EQ(toString(machine.tick(t.bad, at(t.seconds))), toString(t.signal)) << name << " at " << t.seconds;
        EXPECT_EQ(toString(machine.phase()), toString(t.phase)) << name << " at " << t.seconds;
    }
}
} // namespace

TEST(FailoverStateMachine, SuspectEscalationRecoveryAndBackoff) {
    using S = FailoverSignal;
    using P = FailoverPhase;
    struct Case {
        const char* name;
        std::vector<Tick> ticks;
    };
    const std::vector<Case> cases = {
        {"three bad ticks escalate",
         {{0, true, S::enterSuspect, P::suspect},
          {5, true, S::none, P::suspect},
          {10, true, S::escalate, P::degraded}}},
        {"a good tick in suspect returns to healthy",
         {{0, true, S::enterSuspect, P::suspect},
          {5, false, S::none, P::healthy},
          {10, true, S::enterSuspect, P::suspect},
          {15, true, S::none, P::suspect}}},
        {"recovery takes three good ticks in a row",
         {{0, true, S::enterSuspect, P::suspect},
          {5, true, S::none, P::suspect},
          {10, true, S::escalate, P::degraded},
          {15, false, S::none, P::degraded},
          {20, false, S::none, P::degraded},
          {25, true, S::none, P::degraded}, // starts the count again
          {30, false, S::none, P::degraded},
          {35, false, S::none, P::degraded},
          {40, false, S::recover, P::healthy}}},
        {"a new escalation waits out the back-off",
         {{0, true, S::enterSuspect, P::suspect},
          {5, true, S::none, P::suspect},
          {10, true, S::escalate, P::degraded},
          {15, false, S::none, P::degraded},
          {20, false, S::none, P::degraded},
          {25, false, S::recover, P::healthy},
          {30, true, S::enterSuspect, P::suspect},
          {35, true, S::none, P::suspect},
          {40, true, S::none, P::suspect}, // 30 s after the escalation, 40 s needed
          {45, true, S::none, P::suspect},
          {49.9, true, S::none, P::suspect},
          {50, true, S::escalate, P::degraded}}},
    };
    for (const auto& c : cases) {
        FailoverStateMachine machine;
        runTicks(machine, c.ticks, c.name);
    }
}

TEST(FailoverStateMachine, BackoffLadderAndForgettingAfterAHealthyHold) {
    FailoverStateMachine machine;
    double now = 0;
    double lastEscalation = -1;
    // Escalate as soon as the machine lets it, recover, and repeat.
    const std::vector<std::int64_t> expectedBackoffSeconds = {40, 80, 160, 320, 360, 360, 360};
    for (std::size_t i = 0; i < expectedBackoffSeconds.size(); ++i) {
        while (machine.tick(true, at(now)) != FailoverSignal::escalate) {
            now += 5;
        }
        if (lastEscalation >= 0) {
            const auto previousBackoff = i == 0 ? 0 : expectedBackoffSeconds[i - 1];
            EXPECT_GE(now - lastEscalation, previousBackoff);
            EXPECT_LT(now - lastEscalation, previousBackoff + 5);
        }
        lastEscalation = now;
        EXPECT_EQ(machine.escalations(), static_cast<int>(i + 1));
        EXPECT_EQ(machine.backoff(), std::chrono::seconds(expectedBackoffSeconds[i])) << "after escalation " << i + 1;
        for (int k = 0; k < 3; ++k) {
            now += 5;
            machine.tick(false, at(now));
        }
        ASSERT_EQ(machine.phase(), FailoverPhase::healthy);
        now += 5;
    }

    // Good ticks in healthy: the count is forgotten once 360 s have passed since the first.
    const double healthyStart = now;
    machine.tick(false, at(now));
    EXPECT_EQ(machine.healthySince(), at(healthyStart));
    while (now + 5 < healthyStart + 360) {
        now += 5;
        machine.tick(false, at(now));
    }
    EXPECT_EQ(machine.escalations(), 7);
    machine.tick(false, at(healthyStart + 360));
    EXPECT_EQ(machine.escalations(), 0);
    EXPECT_EQ(machine.backoff(), 20s);

    // A bad tick clears the healthy clock.
    machine.tick(true, at(healthyStart + 365));
    EXPECT_EQ(machine.healthySince(), std::nullopt);

    machine.reset();
    EXPECT_EQ(machine.phase(), FailoverPhase::healthy);
    EXPECT_EQ(machine.suspectTicks(), 0);
    EXPECT_EQ(machine.recoverTicks(), 0);
    EXPECT_EQ(machine.escalations(), 0);
    EXPECT_EQ(machine.lastEscalationAt(), std::nullopt);
    EXPECT_EQ(machine.healthySince(), std::nullopt);
}

TEST(FailoverStateMachine, ForgettingNeedsTheFullHoldInHealthy) {
    // Escalate once, recover, then stay healthy: after 355 s the back-off after the next
    // escalation is still 80 s; after 360 s it is 40 s again.
    for (const auto& [hold, backoffAfter] : std::vector<std::pair<double, std::int64_t>>{{355, 80}, {360, 40}}) {
        FailoverStateMachine machine;
        runTicks(machine,
                 {{0, true, FailoverSignal::enterSuspect, FailoverPhase::suspect},
                  {5, true, FailoverSignal::none, FailoverPhase::suspect},
                  {10, true, FailoverSignal::escalate, FailoverPhase::degraded},
                  {15, false, FailoverSignal::none, FailoverPhase::degraded},
                  {20, false, FailoverSignal::none, FailoverPhase::degraded},
                  {25, false, FailoverSignal::recover, FailoverPhase::healthy}},
                 "setup");
        machine.tick(false, at(30));
        machine.tick(false, at(30 + hold));
        double now = 30 + hold;
        while (machine.tick(true, at(now += 5)) != FailoverSignal::escalate) {
        }
        EXPECT_EQ(machine.backoff(), std::chrono::seconds(backoffAfter)) << "hold " << hold;
    }
}

TEST(ChannelHealth, TextFormAndEquality) {
    EXPECT_EQ(ChannelHealth{}.toString(),
              "ChannelHealth(FailoverPhase.healthy, FailoverTier.activeNode, FailoverReason.ok)");
    const ChannelHealth engaged{FailoverPhase::engaged, FailoverTier::emergency, FailoverReason::deadNoData, "Tokyo 1"};
    EXPECT_EQ(engaged.toString(),
              "ChannelHealth(FailoverPhase.engaged, FailoverTier.emergency, FailoverReason.deadNoData, node:Tokyo 1)");
    EXPECT_EQ(toString(FailoverTier::alternateNode), "FailoverTier.alternateNode");
    EXPECT_EQ(toString(FailoverReason::linkBottleneck), "FailoverReason.linkBottleneck");
    EXPECT_EQ(toString(FailoverReason::latencyFail), "FailoverReason.latencyFail");
    EXPECT_EQ(toString(FailoverReason::recovered), "FailoverReason.recovered");
    EXPECT_EQ(toString(FailoverReason::throttled), "FailoverReason.throttled");
    EXPECT_EQ(toString(FailoverPhase::suspect), "FailoverPhase.suspect");
    EXPECT_EQ(toString(FailoverPhase::degraded), "FailoverPhase.degraded");
    EXPECT_EQ(toString(FailoverSignal::enterSuspect), "FailoverSignal.enterSuspect");

    ChannelHealth other = engaged;
    EXPECT_EQ(other, engaged);
    other.node = "Tokyo 2";
    EXPECT_NE(other, engaged);
    EXPECT_EQ(ChannelHealth{},
              (ChannelHealth{FailoverPhase::healthy, FailoverTier::activeNode, FailoverReason::ok, ""}));
}
