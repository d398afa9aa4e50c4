#include "base/clock.h"
#include "connection/session_failure_tracker.h"
#include "test_support/async.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace tarvel;
using namespace std::chrono_literals;

namespace {

const std::optional<SessionFailure> none = std::nullopt;

SessionFailure refused(const char* code) {
    return SessionFailure{SessionFailureKind::subscriptionRefused, code};
}
SessionFailure exitSilent() {
    return SessionFailure{SessionFailureKind::exitNotAnswering, std::nullopt};
}

std::string text(const std::optional<SessionFailure>& f) {
    return f ? f->toString().toStdString() : "none";
}

struct Fixture {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    QStringList requests;
    SessionFailureTracker tracker{[this](const QString& id) { requests << id; }, clock};
};

} // namespace

TEST(SessionFailure, TextForm) {
    EXPECT_EQ(refused("sub_expired").toString(), "SessionFailure(SessionFailureKind.subscriptionRefused, sub_expired)");
    EXPECT_EQ(exitSilent().toString(), "SessionFailure(SessionFailureKind.exitNotAnswering)");
    EXPECT_NE(refused("sub_expired"), refused("sub_disabled"));
}

TEST(SessionFailureTracker, StoredRefusalsAtSessionStart) {
    struct Case {
        const char* name;
        std::optional<QString> stored;
        std::optional<bool> exitAnswers;
        std::optional<SessionFailure> atStart;
        std::optional<bool> laterVerdict; // then one exit verdict, if any
        std::optional<SessionFailure> afterVerdict;
    };
    const std::vector<Case> cases = {
        {"final refusal, exit unknown", "sub_expired", std::nullopt, refused("sub_expired"), std::nullopt, {}},
        {"final refusal, exit silent", "sub_expired", false, refused("sub_expired"), std::nullopt, {}},
        {"final refusal older than the exit's answer", "sub_expired", true, none, std::nullopt, {}},
        {"final refusal, then the exit answers", "sub_over_quota", std::nullopt, refused("sub_over_quota"), true, none},
        {"device limit waits for the exit", "sub_device_limit", std::nullopt, none, false, refused("sub_device_limit")},
        {"device limit while the exit answers", "sub_device_limit", std::nullopt, none, true, none},
        {"not a session refusal", "sub_fetch_failed", false, exitSilent(), std::nullopt, {}},
        {"no refusal, exit silent", std::nullopt, false, exitSilent(), true, none},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.tracker.sessionChanged(QString("p1"), c.exitAnswers, c.stored);
        EXPECT_EQ(text(f.tracker.current()), text(c.atStart)) << c.name;
        if (c.laterVerdict) {
            f.tracker.exitVerdict(*c.laterVerdict);
            EXPECT_EQ(text(f.tracker.current()), text(c.afterVerdict)) << c.name;
        }
        EXPECT_TRUE(f.requests.isEmpty()) << c.name;
    }
}

TEST(SessionFailureTracker, RefreshAnswers) {
    Fixture f;
    f.tracker.sessionChanged(QString("p1"), std::nullopt, std::nullopt);
    f.tracker.exitVerdict(false);
    EXPECT_EQ(f.tracker.current(), exitSilent());

    // A refresh learns a refusal; a failed fetch changes nothing.
    auto first = f.tracker.refreshStarted("p1");
    f.tracker.refreshRefused(first, "sub_device_limit");
    EXPECT_EQ(f.tracker.current(), refused("sub_device_limit"));
    auto failed = f.tracker.refreshStarted("p1");
    f.tracker.refreshRefused(failed, "sub_fetch_failed");
    EXPECT_EQ(f.tracker.current(), refused("sub_device_limit"));

    // Two refreshes answering out of order: the later-started one's answer stays.
    auto older = f.tracker.refreshStarted("p1");
    auto newer = f.tracker.refreshStarted("p1");
    f.tracker.refreshSucceeded(newer);
    EXPECT_EQ(f.tracker.current(), exitSilent());
    f.tracker.refreshRefused(older, "sub_disabled");
    EXPECT_EQ(f.tracker.current(), exitSilent());

    // An answer for another profile is ignored.
    auto other = f.tracker.refreshStarted("p2");
    f.tracker.refreshRefused(other, "sub_expired");
    EXPECT_EQ(f.tracker.current(), exitSilent());

    // A newer refusal after the success counts again.
    auto latest = f.tracker.refreshStarted("p1");
    f.tracker.refreshRefused(latest, "sub_expired");
    EXPECT_EQ(f.tracker.current(), refused("sub_expired"));
}

TEST(SessionFailureTracker, AnExitAnswerAfterTheRefusalSetsItAside) {
    Fixture f;
    f.tracker.sessionChanged(QString("p1"), std::nullopt, std::nullopt);
    f.tracker.exitVerdict(false);
    auto ticket = f.tracker.refreshStarted("p1");
    f.tracker.refreshRefused(ticket, "sub_not_found");
    EXPECT_EQ(f.tracker.current(), refused("sub_not_found"));
    f.tracker.exitVerdict(true);
    EXPECT_EQ(f.tracker.current(), none);
    // The flag turns false without a new verdict: the older refusal stays aside.
    f.tracker.exitAnswersChanged(false);
    EXPECT_EQ(f.tracker.current(), exitSilent());
    f.tracker.exitAnswersChanged(std::nullopt);
    EXPECT_EQ(f.tracker.current(), none);
}

TEST(SessionFailureTracker, EqualValuesAreEmittedOnce) {
    Fixture f;
    std::vector<std::optional<SessionFailure>> seen;
    auto sub = f.tracker.changes().listen([&](const std::optional<SessionFailure>& v) { seen.push_back(v); });
    f.tracker.sessionChanged(QString("p1"), std::nullopt, std::nullopt); // none, as before: nothing
    f.tracker.exitVerdict(false);
    f.tracker.exitVerdict(false);
    f.tracker.exitAnswersChanged(false);
    f.tracker.failoverActed();
    f.tracker.exitVerdict(true);
    f.tracker.sessionChanged(std::nullopt, std::nullopt, std::nullopt);
    test::spinFor(10ms);
    EXPECT_EQ(seen, (std::vector<std::optional<SessionFailure>>{exitSilent(), none}));

    f.tracker.dispose();
    EXPECT_TRUE(f.tracker.changes().isClosed());
}

TEST(SessionFailureTracker, InputsWithoutASessionAreIgnored) {
    Fixture f;
    auto ticket = f.tracker.refreshStarted("p1");
    auto ticket2 = f.tracker.refreshStarted("p1");
    EXPECT_EQ(ticket.profileId, "p1");
    EXPECT_LT(ticket.sequence, ticket2.sequence);
    f.tracker.exitVerdict(false);
    f.tracker.exitAnswersChanged(false);
    f.tracker.failoverActed();
    f.tracker.failoverGaveUp();
    f.tracker.refreshRefused(ticket, "sub_expired");
    EXPECT_EQ(f.tracker.current(), none);
    EXPECT_TRUE(f.requests.isEmpty());

    // Once a session of that profile runs, an answer counts even for a ticket taken before it.
    f.tracker.sessionChanged(QString("p1"), false, std::nullopt);
    EXPECT_EQ(f.tracker.current(), exitSilent());
    f.tracker.refreshRefused(ticket2, "sub_expired");
    EXPECT_EQ(f.tracker.current(), refused("sub_expired"));
    // Ending the session clears the failure.
    f.tracker.sessionChanged(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(f.tracker.current(), none);
    f.tracker.sessionChanged(std::nullopt, false, std::nullopt); // same (none): nothing
    EXPECT_EQ(f.tracker.current(), none);
}

TEST(SessionFailureTracker, RefreshRequests) {
    struct Step {
        enum Kind { verdictFalse, verdictTrue, acted, gaveUp, recovered, advance, newSession, refused } kind;
        int expectedRequests;
        std::chrono::seconds by = 0s;
    };
    using S = Step;
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"give-up while the exit fails: one request per episode",
         {{S::verdictFalse, 0}, {S::gaveUp, 1}, {S::gaveUp, 1}, {S::verdictFalse, 1}}},
        {"a failing verdict after the failover acted",
         {{S::verdictFalse, 0}, {S::acted, 0}, {S::verdictFalse, 1}, {S::verdictFalse, 1}}},
        {"the failover acted after the last verdict: not yet", {{S::verdictFalse, 0}, {S::acted, 0}}},
        {"quiet time after a recovery",
         {{S::verdictFalse, 0},
          {S::gaveUp, 1},
          {S::recovered, 1},
          {S::advance, 1, 899s},
          {S::gaveUp, 1},
          {S::recovered, 1},
          {S::advance, 1, 1s},
          {S::gaveUp, 2}}},
        {"a new episode after the exit answered",
         {{S::verdictFalse, 0}, {S::gaveUp, 1}, {S::verdictTrue, 1}, {S::advance, 1, 900s}, {S::gaveUp, 2}}},
        {"the quiet time holds across sessions",
         {{S::verdictFalse, 0}, {S::gaveUp, 1}, {S::newSession, 1}, {S::verdictFalse, 1}, {S::gaveUp, 1}}},
        {"no request while refused",
         {{S::verdictFalse, 0}, {S::refused, 0}, {S::gaveUp, 0}, {S::acted, 0}, {S::verdictFalse, 0}}},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.tracker.sessionChanged(QString("p1"), std::nullopt, std::nullopt);
        int index = 0;
        for (const auto& step : c.steps) {
            switch (step.kind) {
            case S::verdictFalse:
                f.tracker.exitVerdict(false);
                break;
            case S::verdictTrue:
                f.tracker.exitVerdict(true);
                break;
            case S::acted:
                f.tracker.failoverActed();
                break;
            case S::gaveUp:
                f.tracker.failoverGaveUp();
                break;
            case S::recovered:
                f.tracker.failoverRecovered();
                break;
            case S::advance:
                f.clock->advance(step.by);
                break;
            case S::newSession:
                f.tracker.sessionChanged(std::nullopt, std::nullopt, std::nullopt);
                f.tracker.sessionChanged(QString("p1"), std::nullopt, std::nullopt);
                break;
            case S::refused: {
                auto ticket = f.tracker.refreshStarted("p1");
                f.tracker.refreshRefused(ticket, "sub_device_limit");
                break;
            }
            }
            EXPECT_EQ(f.requests.size(), step.expectedRequests) << c.name << ", step " << index;
            ++index;
        }
        for (const auto& id : f.requests) {
            EXPECT_EQ(id, "p1");
        }
    }
}

TEST(SessionFailureTracker, TheQuietTimeIsPerProfile) {
    Fixture f;
    f.tracker.sessionChanged(QString("p1"), false, std::nullopt);
    f.tracker.failoverGaveUp();
    f.tracker.sessionChanged(QString("p2"), false, std::nullopt);
    f.tracker.failoverGaveUp();
    EXPECT_EQ(f.requests, (QStringList{"p1", "p2"}));
}
