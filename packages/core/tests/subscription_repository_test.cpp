#include "base/clock.h"
#include "base/detached.h"
#include "subscription/subscription_repository.h"
#include "test_support/async.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>

using namespace tarvel;
using namespace std::chrono_literals;

namespace {

SubscriptionProfile profile(const char* id, const char* name = "p") {
    SubscriptionProfile p;
    p.id = QString::fromLatin1(id);
    p.name = QString::fromLatin1(name);
    p.url = QStringLiteral("https://example.com/") + p.id;
    p.rawYaml = QStringLiteral("proxies: []");
    return p;
}

QStringList ids(const QList<SubscriptionProfile>& list) {
    QStringList out;
    for (const auto& p : list) {
        out << p.id + (p.name == QLatin1String("p") ? QString() : QLatin1Char(':') + p.name);
    }
    return out;
}

/// A store in memory whose loads and saves take `delay` on a fake clock and fail on request.
class MemoryStore final : public ProfileStore {
public:
    explicit MemoryStore(std::shared_ptr<FakeClock> clock) : m_clock(std::move(clock)) {}

    QCoro::Task<QList<SubscriptionProfile>> load() override {
        ++loads;
        if (delay > Duration::zero()) {
            auto wait = m_clock->sleep(delay);
            co_await wait;
        }
        if (failLoads > 0) {
            --failLoads;
            throw std::runtime_error("store unreadable");
        }
        QList<SubscriptionProfile> copy = stored;
        co_return copy;
    }

    QCoro::Task<void> save(QList<SubscriptionProfile> profiles) override {
        writes.push_back(ids(profiles));
        if (delay > Duration::zero()) {
            auto wait = m_clock->sleep(delay);
            co_await wait;
        }
        bool ok = true;
        if (!saveResults.empty()) {
            ok = saveResults.front();
            saveResults.pop_front();
        }
        if (!ok) {
            throw std::runtime_error("disk full");
        }
        stored = profiles;
    }

    QList<SubscriptionProfile> stored;
    int loads = 0;
    int failLoads = 0;
    Duration delay = Duration::zero();
    /// Outcomes of the next saves in order (false fails); an empty queue succeeds.
    std::deque<bool> saveResults;
    std::vector<QStringList> writes;

private:
    std::shared_ptr<FakeClock> m_clock;
};

/// The outcome of a task nobody awaits directly.
struct Outcome {
    bool done = false;
    std::string error;
};

QCoro::Task<void> track(QCoro::Task<void> task, Outcome& out) {
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    out.done = true;
}

class SubscriptionRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_shared<MemoryStore>(clock);
        repo = std::make_unique<SubscriptionRepository>(store);
        published = std::make_shared<std::vector<QStringList>>();
        listening = repo->changes().listen([list = published](const QList<SubscriptionProfile>& l) {
            list->push_back(ids(l));
        });
    }

    void drive() {
        for (int i = 0; i < 20; ++i) {
            clock->advance(10ms);
        }
        test::spinFor(5ms);
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<MemoryStore> store;
    std::unique_ptr<SubscriptionRepository> repo;
    std::shared_ptr<std::vector<QStringList>> published;
    Subscription listening;
};

} // namespace

TEST_F(SubscriptionRepositoryTest, AddReplacesByIdAndMovesToTheEnd) {
    store->stored = {profile("a"), profile("b")};
    test::await(repo->add(profile("c")));
    test::await(repo->add(profile("a", "renamed")));
    EXPECT_EQ(ids(test::await(repo->getAll())), (QStringList{"b", "c", "a:renamed"}));
    EXPECT_EQ(ids(store->stored), (QStringList{"b", "c", "a:renamed"}));
    test::spinUntil([&] { return published->size() == 2; });
    EXPECT_EQ(*published, (std::vector<QStringList>{{"a", "b", "c"}, {"b", "c", "a:renamed"}}));
}

TEST_F(SubscriptionRepositoryTest, AddRemovesEveryDuplicateOfTheId) {
    store->stored = {profile("a"), profile("b"), profile("a", "twin")};
    test::await(repo->add(profile("a", "one")));
    EXPECT_EQ(ids(test::await(repo->getAll())), (QStringList{"b", "a:one"}));
}

TEST_F(SubscriptionRepositoryTest, RemoveOfAnUnknownIdStillSavesAndPublishes) {
    store->stored = {profile("a"), profile("b")};
    test::await(repo->remove(QStringLiteral("a")));
    test::await(repo->remove(QStringLiteral("zzz")));
    EXPECT_EQ(store->writes, (std::vector<QStringList>{{"b"}, {"b"}}));
    test::spinUntil([&] { return published->size() == 2; });
    EXPECT_EQ(*published, (std::vector<QStringList>{{"b"}, {"b"}}));
}

TEST_F(SubscriptionRepositoryTest, AListenerHearsOnlyListsSavedAfterItSubscribed) {
    test::await(repo->add(profile("a")));
    auto late = std::make_shared<std::vector<QStringList>>();
    auto sub = repo->changes().listen([late](const QList<SubscriptionProfile>& l) { late->push_back(ids(l)); });
    test::await(repo->add(profile("b")));
    test::spinUntil([&] { return late->size() == 1 && published->size() == 2; });
    test::spinFor(5ms);
    EXPECT_EQ(*late, (std::vector<QStringList>{{"a", "b"}}));
}

TEST_F(SubscriptionRepositoryTest, ConcurrentCallersShareOneLoadAndAFailedLoadIsRetried) {
    store->delay = 50ms;
    store->failLoads = 1;
    Outcome first, second;
    startDetached(track([](SubscriptionRepository& r) -> QCoro::Task<void> {
                      auto all = r.getAll();
                      (void)co_await all;
                  }(*repo), first));
    startDetached(track(repo->add(profile("x")), second));
    EXPECT_EQ(store->loads, 1);
    drive();
    ASSERT_TRUE(first.done && second.done);
    EXPECT_EQ(first.error, "store unreadable");
    EXPECT_EQ(second.error, "store unreadable");
    EXPECT_EQ(store->loads, 1);
    EXPECT_TRUE(store->writes.empty());

    store->stored = {profile("a")};
    QList<SubscriptionProfile> a, b;
    startDetached([](SubscriptionRepository& r, QList<SubscriptionProfile>& out) -> QCoro::Task<void> {
        auto all = r.getAll();
        out = co_await all;
    }(*repo, a));
    startDetached([](SubscriptionRepository& r, QList<SubscriptionProfile>& out) -> QCoro::Task<void> {
        auto all = r.getAll();
        out = co_await all;
    }(*repo, b));
    drive();
    EXPECT_EQ(store->loads, 2);
    EXPECT_EQ(ids(a), QStringList{"a"});
    EXPECT_EQ(ids(b), QStringList{"a"});
    // Loaded once: no further loads.
    (void)test::await(repo->getAll());
    EXPECT_EQ(store->loads, 2);
}

TEST_F(SubscriptionRepositoryTest, ChangesWaitingForTheLoadApplyInCallOrder) {
    store->delay = 20ms;
    store->stored = {profile("a")};
    Outcome o1, o2, o3;
    startDetached(track(repo->add(profile("b")), o1));
    startDetached(track(repo->remove(QStringLiteral("a")), o2));
    startDetached(track(repo->add(profile("c")), o3));
    drive();
    ASSERT_TRUE(o1.done && o2.done && o3.done);
    EXPECT_EQ(ids(store->stored), (QStringList{"b", "c"}));
    EXPECT_EQ(store->loads, 1);
}

// A failed save takes back its own change only: it is neither kept in memory nor written later.
TEST_F(SubscriptionRepositoryTest, FailedSaveUndoesOnlyItsChangeAndPublishesNothing) {
    test::await(repo->add(profile("a")));
    store->saveResults = {false};
    EXPECT_THROW(test::await(repo->add(profile("b"))), std::runtime_error);
    EXPECT_EQ(ids(test::await(repo->getAll())), QStringList{"a"});
    EXPECT_EQ(ids(store->stored), QStringList{"a"});

    test::await(repo->add(profile("c")));
    EXPECT_EQ(ids(store->stored), (QStringList{"a", "c"}));
    test::spinUntil([&] { return published->size() == 2; });
    test::spinFor(5ms);
    EXPECT_EQ(*published, (std::vector<QStringList>{{"a"}, {"a", "c"}}));
}

TEST_F(SubscriptionRepositoryTest, FailedReplaceOrRemoveRestoresTheProfileInItsPlace) {
    store->stored = {profile("a"), profile("b"), profile("c")};
    store->saveResults = {false, false};
    EXPECT_THROW(test::await(repo->add(profile("a", "new"))), std::runtime_error);
    EXPECT_THROW(test::await(repo->remove(QStringLiteral("b"))), std::runtime_error);
    EXPECT_EQ(ids(test::await(repo->getAll())), (QStringList{"a", "b", "c"}));
}

TEST_F(SubscriptionRepositoryTest, ChangesMadeWhileAFailingSaveRunsStayAndAreWritten) {
    test::await(repo->add(profile("a")));
    store->delay = 50ms;
    store->saveResults = {false};
    Outcome failing, c, d;
    startDetached(track(repo->add(profile("b")), failing));
    startDetached(track(repo->add(profile("c")), c));
    startDetached(track(repo->remove(QStringLiteral("a")), d));
    // The later changes are visible at once, before any save completed.
    EXPECT_EQ(ids(test::await(repo->getAll())), (QStringList{"b", "c"}));
    drive();
    ASSERT_TRUE(failing.done && c.done && d.done);
    EXPECT_EQ(failing.error, "disk full");
    EXPECT_TRUE(c.error.empty());
    EXPECT_TRUE(d.error.empty());
    // Each turn wrote the list as it stood then; nothing after the failure carries "b".
    EXPECT_EQ(store->writes, (std::vector<QStringList>{{"a"}, {"a", "b"}, {"c"}, {"c"}}));
    EXPECT_EQ(ids(test::await(repo->getAll())), QStringList{"c"});
    test::spinUntil([&] { return published->size() == 3; });
    test::spinFor(5ms);
    EXPECT_EQ(*published, (std::vector<QStringList>{{"a"}, {"c"}, {"c"}}));
}

TEST_F(SubscriptionRepositoryTest, DisposeEndsChangesAndRefusesFurtherChanges) {
    store->stored = {profile("a")};
    bool ended = false;
    auto sub = repo->changes().listen([](const QList<SubscriptionProfile>&) {}, {}, [&] { ended = true; });
    repo->dispose();
    EXPECT_TRUE(repo->isDisposed());
    EXPECT_TRUE(test::spinUntil([&] { return ended; }));
    try {
        test::await(repo->add(profile("b")));
        FAIL() << "add after dispose succeeded";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "SubscriptionRepository already disposed");
    }
    EXPECT_THROW(test::await(repo->remove(QStringLiteral("a"))), std::logic_error);
    EXPECT_EQ(store->loads, 0);
    EXPECT_EQ(ids(test::await(repo->getAll())), QStringList{"a"});
}

TEST_F(SubscriptionRepositoryTest, OperationsInFlightOutliveTheRepository) {
    store->delay = 30ms;
    Outcome o;
    startDetached(track(repo->add(profile("a")), o));
    repo.reset();
    drive();
    EXPECT_TRUE(o.done);
    EXPECT_TRUE(o.error.empty());
    EXPECT_EQ(ids(store->stored), QStringList{"a"});
}
