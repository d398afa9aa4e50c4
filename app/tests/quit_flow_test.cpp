/*
 * Checks which steps a quitting app takes and in what order: release, the two readers, the session
 * check and the disconnect. A Rig holds the inputs of one scenario and builds a QuitFlow whose
 * operations append their names to a shared list, so comparing that list checks both the choice
 * and the order. Time comes from a fake clock, so the release limit runs out when a test advances
 * it. The first test covers the decision; the others cover releases that fail, are missing, end in
 * time or hang.
 */
#include "base/clock.h"
#include "data/application/quit_flow.h"
#include "flow_harness.h"
#include "test_support/async.h"
#include "test_support/gate.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace tarvel;
using namespace std::chrono_literals;

namespace {

// The table passes these flags by position: desktop window, tunnel support, tray.
PlatformCapabilities capabilities(bool desktopWindow, bool supportsVpn, bool supportsTray) {
    PlatformCapabilities caps;
    caps.desktopWindow = desktopWindow;
    caps.supportsVpn = supportsVpn;
    caps.supportsTray = supportsTray;
    return caps;
}

const PlatformCapabilities kDesktop = capabilities(true, true, true);

// A reader's answer: a value, or a failure.
struct Answer {
    // Empty makes the reader throw, which the flow must treat differently from a plain false.
    std::optional<bool> value;
};
const Answer kYes{true};
const Answer kNo{false};
const Answer kFails{};

// Fields must be set before flow() is called, because flow() copies them into the operations and
// later changes don't reach it.
struct Rig {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    PlatformCapabilities caps = kDesktop;
    Answer keep = kYes;
    Answer outlives = kYes;
    bool connected = true;
    bool disconnectFails = false;
    bool dnsCapture = false;
    // Shared, so a release still running after its flow has ended appends to a live list.
    std::shared_ptr<QStringList> events = std::make_shared<QStringList>();

    std::function<QCoro::Task<bool>()> reader(const char* name, Answer answer) {
        return [events = events, name, answer]() -> QCoro::Task<bool> {
            // Recorded before the throw, so a failing reader still shows up in the events.
            events->append(name);
            if (!answer.value) {
                throw std::runtime_error("settings unreadable");
            }
            co_return *answer.value;
        };
    }

    QuitFlow flow(std::function<QCoro::Task<void>()> release) {
        QuitFlowOperations ops;
        ops.release = std::move(release);
        ops.keepProtection = reader("keep", keep);
        ops.outlives = reader("outlives", outlives);
        ops.sessionUnderWay = [events = events, connected = connected] {
            events->append("connected");
            return connected;
        };
        ops.disconnect = [events = events, fails = disconnectFails]() -> QCoro::Task<void> {
            events->append("disconnect");
            if (fails) {
                throw std::runtime_error("core gone");
            }
            // Makes the lambda a coroutine, so the exception above is kept in the task and
            // surfaces when it is awaited.
            co_return;
        };
        return QuitFlow(caps, std::move(ops), dnsCapture, clock);
    }

    std::function<QCoro::Task<void>()> quickRelease() {
        return [events = events]() -> QCoro::Task<void> {
            events->append("release");
            co_return;
        };
    }
};

} // namespace

TEST(QuitFlow, DecidesWhetherTheSessionStays) {
    const QStringList asksAll = {"release", "keep", "outlives"};
    const QStringList disconnects = {"release", "keep", "outlives", "connected", "disconnect"};
    struct Case {
        const char* name;
        PlatformCapabilities caps;
        Answer keep;
        Answer outlives;
        bool dnsCapture;
        bool connected;
        bool disconnectFails;
        QStringList events;
    };
    // The first two rows have everything else in favour of disconnecting, yet the session stays,
    // so the capability alone decides. The capture, no-tray and not-kept rows each change one
    // input of the kept row, and that is enough to disconnect. A failing keep reader ends the
    // questions: outlives is not asked and nothing is disconnected.
    const std::vector<Case> cases = {
        {"no desktop window", capabilities(false, true, true), kNo, kNo, true, true, false, asksAll},
        {"no tunnel on this host", capabilities(true, false, true), kNo, kNo, true, true, false, asksAll},
        {"kept protection outlives the app", kDesktop, kYes, kYes, false, true, false, asksAll},
        {"a DNS capture always disconnects", kDesktop, kYes, kYes, true, true, false, disconnects},
        {"no tray", capabilities(true, true, false), kYes, kYes, false, true, false, disconnects},
        {"protection not kept", kDesktop, kNo, kYes, false, true, false, disconnects},
        {"session does not outlive", kDesktop, kYes, kNo, false, true, false, disconnects},
        {"not connected", kDesktop, kNo, kNo, false, false, false, {"release", "keep", "outlives", "connected"}},
        {"keep-protection reader fails", kDesktop, kFails, kNo, false, true, false, {"release", "keep"}},
        {"outlives reader fails", kDesktop, kNo, kFails, false, true, false, asksAll},
        {"a failing disconnect is swallowed", kDesktop, kNo, kNo, false, true, true, disconnects},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.caps = c.caps;
        rig.keep = c.keep;
        rig.outlives = c.outlives;
        rig.dnsCapture = c.dnsCapture;
        rig.connected = c.connected;
        rig.disconnectFails = c.disconnectFails;
        test::Started<void> quit(rig.flow(rig.quickRelease()).run());
        // None of these operations waits, so the flow must finish without the clock moving.
        ASSERT_TRUE(quit.done()) << c.name;
        EXPECT_FALSE(quit.failed()) << c.name;
        EXPECT_EQ(*rig.events, c.events) << c.name;
        EXPECT_EQ(rig.clock->pendingTimers(), 0u) << c.name << ": the release limit is cancelled";
    }
}

// A release that goes wrong must count as finished: the flow goes on to the readers and the
// disconnect without waiting for the limit. The first lambda has no co_return, so it throws from
// the call itself before any task exists; the last entry is an empty function.
TEST(QuitFlow, FailedReleasesDoNotHoldUpTheExit) {
    const std::vector<std::pair<const char*, std::function<QCoro::Task<void>()>>> releases = {
        {"fails to start", []() -> QCoro::Task<void> { throw std::runtime_error("no engine"); }},
        {"fails while running",
         []() -> QCoro::Task<void> {
             if (true) {
                 throw std::runtime_error("helper gone");
             }
             // Turns this lambda into a coroutine, so its failure arrives through the task instead
             // of the call.
             co_return;
         }},
        {"missing", {}},
    };
    for (const auto& [name, release] : releases) {
        Rig rig;
        rig.keep = kNo;
        test::Started<void> quit(rig.flow(release).run());
        ASSERT_TRUE(quit.done()) << name;
        // These releases record nothing, so the list starts with the first reader.
        EXPECT_EQ(*rig.events, (QStringList{"keep", "outlives", "connected", "disconnect"})) << name;
    }
}

// The release takes one second, well within the limit. At 999 ms only its start is recorded; the
// next millisecond ends it and the whole flow runs through, leaving no timer behind.
TEST(QuitFlow, ReleaseEndingEarlyLetsTheFlowGoOnAtOnce) {
    Rig rig;
    rig.keep = kNo;
    auto clock = rig.clock;
    test::Started<void> quit(rig.flow([clock, events = rig.events]() -> QCoro::Task<void> {
                                     events->append("release");
                                     auto pause = clock->sleep(1s);
                                     co_await pause;
                                     events->append("released");
                                 })
                                 .run());
    clock->advance(999ms);
    EXPECT_EQ(*rig.events, QStringList{"release"});
    clock->advance(1ms);
    ASSERT_TRUE(quit.done());
    EXPECT_EQ(*rig.events, (QStringList{"release", "released", "keep", "outlives", "connected", "disconnect"}));
    EXPECT_EQ(clock->pendingTimers(), 0u);
}

TEST(QuitFlow, HungReleaseIsLeftRunningAfterTheLimit) {
    Rig rig;
    rig.keep = kNo;
    test::Gate gate;
    gate.close();
    // The release's own state, which must stay alive while it runs on past the flow.
    auto handedBack = std::make_shared<QStringList>();
    std::optional<test::Started<void>> quit;
    {
        // The flow object dies at the end of this block while its run is still suspended, so the
        // run must not depend on it.
        auto flow = rig.flow([&gate, events = rig.events, handedBack]() -> QCoro::Task<void> {
            events->append("release");
            co_await gate.pass();
            handedBack->append("dns");
            events->append("released");
        });
        quit.emplace(flow.run());
    }
    std::weak_ptr<QStringList> watch = handedBack;
    // From here on the release's captured copies alone keep the list alive, so the weak pointer
    // tells whether the release still exists.
    handedBack.reset();

    // The default limit is five seconds: at 4999 ms the flow still waits, and at 5000 ms it goes
    // on without the release.
    rig.clock->advance(4999ms);
    EXPECT_FALSE(quit->done());
    EXPECT_EQ(*rig.events, QStringList{"release"});
    rig.clock->advance(1ms);
    ASSERT_TRUE(quit->done());
    EXPECT_EQ(*rig.events, (QStringList{"release", "keep", "outlives", "connected", "disconnect"}));
    EXPECT_TRUE(gate.reached());
    quit.reset();

    // The release was not cancelled: it still holds its state and finishes later.
    ASSERT_FALSE(watch.expired());
    // Resumes the release, which records its end and then drops its captures, so the weak pointer
    // expires.
    gate.open();
    EXPECT_EQ(rig.events->last(), "released");
    EXPECT_TRUE(watch.expired());
}

TEST(QuitFlow, ReleaseLimitIsAParameter) {
    Rig rig;
    rig.keep = kNo;
    test::Gate gate;
    gate.close();
    QuitFlowOperations ops;
    ops.release = [&gate]() -> QCoro::Task<void> { co_await gate.pass(); };
    ops.keepProtection = rig.reader("keep", kNo);
    ops.outlives = rig.reader("outlives", kNo);
    ops.sessionUnderWay = [] { return false; };
    ops.disconnect = []() -> QCoro::Task<void> { co_return; };
    // Built by hand because Rig::flow() leaves the limit at its default. With 2s the flow waits at
    // 1999 ms and ends at 2000 ms.
    test::Started<void> quit(QuitFlow(kDesktop, ops, true, rig.clock, 2s).run());
    rig.clock->advance(1999ms);
    EXPECT_FALSE(quit.done());
    rig.clock->advance(1ms);
    EXPECT_TRUE(quit.done());
    // Lets the abandoned release finish while the gate it refers to still exists.
    gate.open();
}
