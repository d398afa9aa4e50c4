/*
 * Drives SubscriptionAnnouncer through five callbacks backed by one World: load profiles, look up
 * a headline, load notices, save notices, announce. Each World::run builds a new announcer, so
 * what one run remembers for the next passes through World::stored. The first test changes the
 * inputs between runs and watches the announcements and the save count. The second makes one
 * callback at a time throw and checks that the run still completes, saves nothing and can be
 * repeated.
 */
#include "data/subscriptions/subscription_announcer.h"
#include "app_test_support/profile_builder.h"
#include "test_support/async.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace tarvel;

namespace {

using Headline = SubscriptionAnnouncer::Headline;
using Announcement = SubscriptionAnnouncer::Announcement;
using Notices = SubscriptionAnnouncer::Notices;

SubscriptionProfile profile(const char* id, const char* name) {
    return test::ProfileBuilder(QString::fromUtf8(id)).name(QString::fromUtf8(name));
}

// Key and text both carry the code, so another code means another key: "sub_disabled" gives
// "refused:sub_disabled". The params are fixed, which lets the first test check that they reach
// the announcement unchanged.
Headline refused(const char* code) {
    return Headline{{{"boundDevice", "MacBook"}, {"boundDeviceNo", "2"}}, QString("refused:") + code,
                    QString("Refused: ") + code};
}
const Headline kExpired{{}, "expired", "This subscription has expired."};

/// The settings file and the outside world of the announcer across runs.
struct World {
    QList<SubscriptionProfile> profiles = {profile("p1", "Work"), profile("p2", "Home"), profile("p3", "Spare")};
    QMap<QString, Headline> headlines; // by profile id; missing: no headline
    Notices stored;
    // Counts completed saves; a failing one throws before the increment.
    int saves = 0;
    QList<Announcement> announced;
    bool failNoticeLoad = false, failProfileLoad = false, failSave = false, failAnnounce = false;

    // Awaits the announcer before returning, because it is local to this call. announced is
    // cleared first and so holds the latest run, while stored and saves carry over from run to
    // run.
    void run() {
        announced.clear();
        SubscriptionAnnouncer announcer(
            [this]() -> QCoro::Task<QList<SubscriptionProfile>> {
                // Thrown inside a coroutine, this reaches the announcer when it awaits the task,
                // not at the call.
                if (failProfileLoad) {
                    throw std::runtime_error("subscriptions unreadable");
                }
                const auto copy = profiles; // co_return moves from a non-const lvalue
                co_return copy;
            },
            [this](const SubscriptionProfile& p) -> std::optional<Headline> {
                // Without this check, value() would give a default-made Headline with an empty key
                // instead of no headline.
                if (!headlines.contains(p.id)) {
                    return std::nullopt;
                }
                return headlines.value(p.id);
            },
            [this]() -> QCoro::Task<Notices> {
                if (failNoticeLoad) {
                    throw std::runtime_error("settings unreadable");
                }
                const auto copy = stored;
                co_return copy;
            },
            [this](Notices notices) -> QCoro::Task<void> {
                if (failSave) {
                    throw std::runtime_error("disk full");
                }
                ++saves;
                stored = notices;
                co_return;
            },
            [this](const QString& name, const QString& text, const QString& key,
                   const SubscriptionAnnouncer::EventParams& params) {
                // This callback is not a coroutine, so the exception leaves the call directly,
                // before anything is recorded in announced.
                if (failAnnounce) {
                    throw std::runtime_error("notifier gone");
                }
                announced.append(Announcement{params, key, name, text});
            });
        test::await(announcer.run());
    }
};

} // namespace

TEST(SubscriptionAnnouncer, EachHeadlineOnce) {
    World world;
    world.headlines = {{"p1", refused("sub_expired")}, {"p3", kExpired}};
    world.run();
    // p2 has no headline and is skipped. The others come in profile order, under the profile's
    // name rather than its id.
    EXPECT_EQ(world.announced,
              (QList<Announcement>{{refused("sub_expired").eventParams, "refused:sub_expired", "Work",
                                    "Refused: sub_expired"},
                                   {{}, "expired", "Spare", "This subscription has expired."}}));
    EXPECT_EQ(world.stored, (Notices{{"p1", "refused:sub_expired"}, {"p3", "expired"}}));
    EXPECT_EQ(world.saves, 1);

    // Nothing changed: nothing announced, the settings file is not written.
    world.run();
    EXPECT_TRUE(world.announced.isEmpty());
    EXPECT_EQ(world.saves, 1);

    // Another headline for p1 is news; p3 keeps its key.
    world.headlines["p1"] = refused("sub_disabled");
    world.run();
    ASSERT_EQ(world.announced.size(), 1);
    EXPECT_EQ(world.announced[0].key, "refused:sub_disabled");
    EXPECT_EQ(world.saves, 2);

    // p3 loses its headline and gets the same one back: announced again.
    world.headlines.remove("p3");
    world.run();
    EXPECT_TRUE(world.announced.isEmpty());
    EXPECT_EQ(world.stored, (Notices{{"p1", "refused:sub_disabled"}}));
    world.headlines["p3"] = kExpired;
    world.run();
    ASSERT_EQ(world.announced.size(), 1);
    EXPECT_EQ(world.announced[0].name, "Spare");
    // Dropping p3's key was save 3, storing it again save 4.
    EXPECT_EQ(world.saves, 4);

    // A removed profile drops out of the stored notices.
    world.profiles.removeLast();
    world.run();
    EXPECT_TRUE(world.announced.isEmpty());
    EXPECT_EQ(world.stored, (Notices{{"p1", "refused:sub_disabled"}}));
    EXPECT_EQ(world.saves, 5);
}

TEST(SubscriptionAnnouncer, FailureEndsTheRunWithoutSaving) {
    struct Case {
        const char* name;
        bool World::*failure;
        // It is 1 for saving alone: announcements go out before the save, so one has already been
        // made when the save throws.
        int announcedBeforeFailure;
    };
    const std::vector<Case> cases = {
        {"notices unreadable", &World::failNoticeLoad, 0},
        {"profiles unreadable", &World::failProfileLoad, 0},
        {"announcing fails", &World::failAnnounce, 0},
        {"saving fails", &World::failSave, 1},
    };
    for (const auto& c : cases) {
        World world;
        world.headlines = {{"p2", kExpired}};
        // Reads as world.*(c.failure), since "." binds tighter than ".*".
        world.*c.failure = true;
        world.run(); // completes normally
        EXPECT_EQ(world.announced.size(), c.announcedBeforeFailure) << c.name;
        EXPECT_EQ(world.saves, 0) << c.name;
        EXPECT_TRUE(world.stored.isEmpty()) << c.name;

        // Nothing was saved, so the next run announces the same headline.
        world.*c.failure = false;
        world.run();
        ASSERT_EQ(world.announced.size(), 1) << c.name;
        EXPECT_EQ(world.announced[0].name, "Home") << c.name;
        EXPECT_EQ(world.stored, (Notices{{"p2", "expired"}})) << c.name;
    }
}
