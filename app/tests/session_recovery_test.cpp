/*
 * Exercises the recovery after a lost tunnel: one retry without telling the user, a notice only if
 * that retry does not bring the tunnel back, and no second recovery while one is running. The rig
 * supplies the three callbacks that recovery takes (log, notice and retry) and counts what reaches
 * them. A gate can hold the retry open, which makes the overlap of two losses repeatable.
 */
#include "data/session/session_generation.h"
#include "data/session/session_recovery.h"
#include "flow_harness.h"
#include "test_support/async.h"
#include "test_support/gate.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace tarvel;

namespace {

const QString kLost = "session recovery: tunnel lost, one silent retry";

enum class Retry { back, nothing, fails, userStopped };

struct Rig {
    SessionRecovery recovery;
    QStringList logs;
    int notices = 0;
    int attempts = 0;

    // Starts one recovery whose retry ends as asked. A gate that is passed in must outlive the
    // returned task, since only its address is captured.
    QCoro::Task<bool> lose(Retry retry, test::Gate* gate = nullptr) {
        return recovery.onSessionLost([this](const QString& line) { logs.append(line); }, [this] { ++notices; },
                                      [this, retry, gate]() -> QCoro::Task<bool> {
                                          // Counted before the gate, so a retry that is still held
                                          // already shows as one attempt.
                                          ++attempts;
                                          if (gate) {
                                              co_await gate->pass();
                                          }
                                          if (retry == Retry::fails) {
                                              throw std::runtime_error("no profile");
                                          }
                                          if (retry == Retry::userStopped) {
                                              // This exception type tells recovery that the
                                              // session is no longer its concern: the result is
                                              // false, as for a failure, but no notice is given.
                                              throw StaleSessionStep();
                                          }
                                          co_return retry == Retry::back;
                                      });
    }
};

} // namespace

TEST(SessionRecovery, OneSilentRetry) {
    struct Case {
        const char* name;
        Retry retry;
        bool back;
        QStringList logs;
        int notices;
    };
    const std::vector<Case> cases = {
        {"tunnel back", Retry::back, true, {kLost, "session recovery: the tunnel is back"}, 0},
        {"nothing to reconnect", Retry::nothing, false, {kLost, "session recovery: nothing to reconnect"}, 1},
        {"retry fails", Retry::fails, false, {kLost, "session recovery: retry failed (no profile)"}, 1},
        // The user's own Disconnect or Quit meanwhile: no notice that the tunnel was lost.
        {"the user stopped meanwhile", Retry::userStopped, false,
         {kLost, "session recovery: the session it served has ended; stopped"}, 0},
    };
    for (const auto& c : cases) {
        Rig rig;
        EXPECT_EQ(test::await(rig.lose(c.retry)), c.back) << c.name;
        EXPECT_EQ(rig.logs, c.logs) << c.name;
        EXPECT_EQ(rig.notices, c.notices) << c.name;
        EXPECT_EQ(rig.attempts, 1) << c.name;
        EXPECT_FALSE(rig.recovery.running()) << c.name;
    }
}

TEST(SessionRecovery, SecondLossWhileRunningIsDropped) {
    Rig rig;
    test::Gate gate;
    gate.close();
    test::Started<bool> first(rig.lose(Retry::nothing, &gate));
    ASSERT_TRUE(rig.recovery.running());

    // The second loss ends at once with false although its own retry would have succeeded;
    // attempts stays at 1 because that retry is never called.
    test::Started<bool> second(rig.lose(Retry::back));
    ASSERT_TRUE(second.done());
    EXPECT_FALSE(second.value());
    EXPECT_EQ(rig.logs, (QStringList{kLost, "session recovery: already running, ignoring"}));
    EXPECT_EQ(rig.notices, 0);
    EXPECT_EQ(rig.attempts, 1);

    gate.open();
    // Opening the gate resumes the held retry and the recovery around it right away, so no
    // spinning is needed before this check.
    ASSERT_TRUE(first.done());
    EXPECT_FALSE(first.value());
    EXPECT_EQ(rig.notices, 1);
    EXPECT_FALSE(rig.recovery.running());

    // The flag is clear again: the next loss gets its own retry.
    EXPECT_TRUE(test::await(rig.lose(Retry::back)));
    // One attempt from the first loss and one from this last; the dropped loss added none.
    EXPECT_EQ(rig.attempts, 2);
}
