/*
 * Checks how a tunnel that did not come up is recovered and how a lasting failure is given a
 * cause. The controller reads the helper status, reconnects once if the adapter is down, polls
 * until it is up or the polls run out, and only then probes for a conflict and classifies the last
 * status. Rig supplies the reads, the reconnect, the probe and the sleep as callables and notes
 * when they are called. Time comes from a fake clock, so nothing moves on unless a test advances
 * it.
 */
#include "base/clock.h"
#include "data/session/tun_recovery_controller.h"
#include "flow_harness.h"
#include "test_support/async.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace tarvel;
using namespace std::chrono_literals;

namespace {

// The helper itself counts as installed and running; only the core, the adapter, the driver and
// the error vary.
HelperStatus status(bool coreRunning, bool tunUp, bool wintunPresent, std::optional<QString> coreError = {}) {
    HelperStatus s;
    s.installed = true;
    s.running = true;
    s.coreRunning = coreRunning;
    s.tunUp = tunUp;
    s.wintunPresent = wintunPresent;
    s.coreError = std::move(coreError);
    return s;
}

const HelperStatus kUp = status(true, true, true);
const HelperStatus kDownNoWintun = status(true, false, false);

// One status read answer: a status, or a failed read.
struct Read {
    // Left empty, the read throws instead of answering.
    std::optional<HelperStatus> status;
};
const Read kFailedRead{};

enum class Probe { noConflict, conflict, fails };

// Scripted surroundings for one run. The callables handed to the controller point back to this
// object, so it must outlive the run.
struct Rig {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::vector<Read> reads; // the last one repeats
    Probe probe = Probe::noConflict;
    bool reconnectFails = false;

    std::vector<std::int64_t> readTimes; // ms since the start
    std::vector<std::int64_t> reconnectTimes;
    int probes = 0;
    // Must stay below the clock, since members are initialised in the order they are declared.
    Timestamp start = clock->now();

    std::int64_t sinceStart() const { return (clock->now().micros() - start.micros()) / 1000; }

    TunRecoveryController controller() {
        return TunRecoveryController(
            [this]() -> QCoro::Task<HelperStatus> {
                // The number of reads so far picks the answer, held to the last entry: with two
                // answers, calls one to four get entries 0, 1, 1, 1. The list must hold at least
                // one entry, or the subtraction wraps around.
                const auto index = std::min(readTimes.size(), reads.size() - 1);
                // Noted before the answer is looked at, so failed reads appear in the times as
                // well.
                readTimes.push_back(sinceStart());
                const Read read = reads[index];
                if (!read.status) {
                    throw std::runtime_error("pipe closed");
                }
                co_return *read.status;
            },
            [this]() -> QCoro::Task<void> {
                reconnectTimes.push_back(sinceStart());
                if (reconnectFails) {
                    throw std::runtime_error("connect failed");
                }
                co_return;
            },
            [this]() -> QCoro::Task<bool> {
                ++probes;
                if (probe == Probe::fails) {
                    throw std::runtime_error("probe failed");
                }
                co_return probe == Probe::conflict;
            },
            [clock = clock](Duration d) { return clock->sleep(d); });
    }

    // Drives a run to its end in steps of 100 ms. The polls are 500 ms apart, so each step lands
    // on their wake times exactly, and 100 steps give 10 s where the longest run needs 3 s. A run
    // that still hangs is reported instead of blocking the test.
    TunRecoveryOutcome run() {
        // The controller is a temporary that dies with this statement while the run goes on.
        test::Started<TunRecoveryOutcome> started(controller().run());
        for (int i = 0; i < 100 && !started.done(); ++i) {
            clock->advance(100ms);
        }
        EXPECT_TRUE(started.done());
        return started.value();
    }
};

} // namespace

// The causes have an order of precedence: an adapter that is up beats everything, then a conflict,
// then a core that is stopped or reported an error. Only a running core without an error leads to
// the question of the driver.
TEST(ClassifyTunFailure, Table) {
    struct Case {
        const char* name;
        HelperStatus last;
        bool conflicting;
        TunFailureCause cause;
    };
    const std::vector<Case> cases = {
        {"adapter up", kUp, false, TunFailureCause::recovered},
        {"adapter up beats a conflict", kUp, true, TunFailureCause::recovered},
        {"another VPN holds the adapter", status(false, false, false, QString("boom")), true,
         TunFailureCause::conflictingVpn},
        {"core runs, driver missing", kDownNoWintun, false, TunFailureCause::wintunMissing},
        {"core runs, driver present", status(true, false, true), false, TunFailureCause::unknown},
        {"core runs, empty error counts as none", status(true, false, true, QString()), false,
         TunFailureCause::unknown},
        {"core runs but reported an error", status(true, false, false, QString("bind failed")), false,
         TunFailureCause::coreCrashed},
        {"core not running", status(false, false, true), false, TunFailureCause::coreCrashed},
        {"nothing known", HelperStatus{}, false, TunFailureCause::coreCrashed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classifyTunFailure(c.last, c.conflicting), c.cause) << c.name;
    }
}

// The names are matched by number, so a cause added or moved in the enum needs the same change in
// this list.
TEST(TunFailureCause, NamesInDeclaredOrder) {
    const QStringList names = {"recovered", "conflictingVpn", "coreCrashed", "wintunMissing", "unknown"};
    for (int i = 0; i < names.size(); ++i) {
        EXPECT_EQ(tunFailureCauseName(static_cast<TunFailureCause>(i)), names[i]);
    }
}

TEST(TunRecoveryController, Outcomes) {
    // The read at 0 decides whether a reconnect is needed at all; six polls at intervals of 500 ms
    // follow it.
    const std::vector<std::int64_t> allPolls = {0, 500, 1000, 1500, 2000, 2500, 3000};
    struct Case {
        const char* name;
        std::vector<Read> reads;
        Probe probe;
        bool reconnectFails;
        TunRecoveryOutcome outcome;
        std::vector<std::int64_t> readTimes;
        int reconnects;
        int probes;
    };
    // An outcome holds the cause, whether the run brought the adapter back, and the core's error.
    // The second value is false for an adapter that was up from the start, since nothing had to be
    // done. That row also has a conflict waiting, to show that the probe is not asked.
    const std::vector<Case> cases = {
        {"up at once: no reconnect", {Read{kUp}}, Probe::conflict, false,
         {TunFailureCause::recovered, false, std::nullopt}, {0}, 0, 0},
        {"up on the third poll", {Read{kDownNoWintun}, Read{kDownNoWintun}, Read{kDownNoWintun}, Read{kUp}},
         Probe::noConflict, false, {TunFailureCause::recovered, true, std::nullopt}, {0, 500, 1000, 1500}, 1, 0},
        {"a failed reconnect still polls", {Read{kDownNoWintun}, Read{kUp}}, Probe::noConflict, true,
         {TunFailureCause::recovered, true, std::nullopt}, {0, 500}, 1, 0},
        {"reads keep failing, no conflict", {kFailedRead}, Probe::noConflict, false,
         {TunFailureCause::coreCrashed, false, std::nullopt}, allPolls, 1, 1},
        {"the last status names the driver", {kFailedRead, Read{kDownNoWintun}}, Probe::noConflict, false,
         {TunFailureCause::wintunMissing, false, std::nullopt}, allPolls, 1, 1},
        {"the core's error is handed on", {Read{status(false, false, true, QString("exit status 1"))}},
         Probe::noConflict, false, {TunFailureCause::coreCrashed, false, QString("exit status 1")}, allPolls, 1, 1},
        {"another VPN", {Read{kDownNoWintun}}, Probe::conflict, false,
         {TunFailureCause::conflictingVpn, false, std::nullopt}, allPolls, 1, 1},
        {"a failed probe counts as no conflict", {Read{status(true, false, true)}}, Probe::fails, false,
         {TunFailureCause::unknown, false, std::nullopt}, allPolls, 1, 1},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.reads = c.reads;
        rig.probe = c.probe;
        rig.reconnectFails = c.reconnectFails;
        EXPECT_EQ(rig.run(), c.outcome) << c.name;
        EXPECT_EQ(rig.readTimes, c.readTimes) << c.name;
        // Builds a list of zeros as long as the expected count, so one reconnect means exactly one
        // at 0 ms, before the first wait. The attempt is not repeated between polls.
        EXPECT_EQ(rig.reconnectTimes, std::vector<std::int64_t>(c.reconnects, 0)) << c.name;
        EXPECT_EQ(rig.probes, c.probes) << c.name;
    }
}

// A run must not depend on the controller that started it. The controller is destroyed at the end
// of the inner block, while the run still waits for its first poll.
TEST(TunRecoveryController, RunsOnItsOwnCopy) {
    Rig rig;
    rig.reads = {Read{kDownNoWintun}, Read{kUp}};
    // Optional, so that it can be declared outside the block but filled inside it.
    std::optional<test::Started<TunRecoveryOutcome>> started;
    {
        const auto controller = rig.controller();
        started.emplace(controller.run());
    }
    // A single step reaches the first poll, whose answer is that the adapter is up.
    rig.clock->advance(500ms);
    ASSERT_TRUE(started->done());
    EXPECT_EQ(started->value(), (TunRecoveryOutcome{TunFailureCause::recovered, true, std::nullopt}));
}
