#include "base/clock.h"
#include "base/shared_task.h"
#include "base/worker.h"

#include "test_support/async.h"

#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace tarvel;
using namespace std::chrono_literals;

TEST(RunOnWorker, RunsOffTheEventLoopThreadAndResumesOnIt) {
    QThread* loopThread = QThread::currentThread();
    QThread* workThread = nullptr;
    const int result = test::await(runOnWorker([&] {
        workThread = QThread::currentThread();
        return 42;
    }));
    EXPECT_EQ(result, 42);
    EXPECT_NE(workThread, loopThread);
    EXPECT_THROW(test::await(runOnWorker([]() -> int { throw std::runtime_error("bad"); })), std::runtime_error);
    bool ran = false;
    test::await(runOnWorker([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST(RunOnDocumentWorker, RunsEveryJobInTurnOnOneThread) {
    // One thread holds the peak of every document job; jobs given at once wait for each other.
    QThread* loopThread = QThread::currentThread();
    std::atomic<int> running = 0;
    std::atomic<int> mostAtOnce = 0;
    auto job = [&] {
        mostAtOnce = std::max(mostAtOnce.load(), ++running);
        QThread::msleep(20);
        --running;
        return QThread::currentThread();
    };
    auto first = runOnDocumentWorker(job);
    auto second = runOnDocumentWorker(job);
    QThread* a = test::await(std::move(first));
    QThread* b = test::await(std::move(second));
    EXPECT_NE(a, loopThread);
    EXPECT_EQ(a, b);
    EXPECT_EQ(mostAtOnce.load(), 1);
    EXPECT_THROW(test::await(runOnDocumentWorker([]() -> int { throw std::runtime_error("bad"); })), std::runtime_error);
}

// What a job holds (a fetched body, a tree) is freed on the document thread before its result
// arrives, for a small job and for one long enough to give freed memory back as it ends.
TEST(RunOnDocumentWorker, WhatAJobHoldsIsFreedOnItsThreadBeforeTheResultArrives) {
    struct Held {
        std::atomic<QThread*>* freedOn;
        ~Held() {
            if (freedOn) {
                freedOn->store(QThread::currentThread());
            }
        }
    };
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "large" : "small");
        std::atomic<QThread*> freedOn = nullptr;
        auto held = std::make_shared<Held>(&freedOn);
        auto job = [held = std::move(held), large] {
            if (large) {
                // Megabytes allocated, touched and freed, over some milliseconds of work.
                for (int round = 0; round < 8; ++round) {
                    std::vector<char> block(4 << 20, static_cast<char>(round));
                }
            }
            return QThread::currentThread();
        };
        QThread* ranOn = test::await(runOnDocumentWorker(std::move(job)));
        EXPECT_NE(ranOn, QThread::currentThread());
        EXPECT_EQ(freedOn.load(), ranOn);
    }
}

TEST(SharedTask, ConcurrentCallersShareOneRunAndItsFailure) {
    FakeClock clock;
    int runs = 0;
    auto work = [](FakeClock& c, int& n, bool fail) -> QCoro::Task<int> {
        ++n;
        co_await c.sleep(10ms);
        if (fail) {
            throw std::runtime_error("failed once");
        }
        co_return 7;
    };
    auto shared = SharedTask<int>::start(work(clock, runs, false));
    std::vector<int> got;
    auto collect = [](std::shared_ptr<SharedTask<int>> s, std::vector<int>& out) -> QCoro::Task<void> {
        out.push_back(co_await s->get());
    };
    auto a = collect(shared, got);
    auto b = collect(shared, got);
    EXPECT_FALSE(shared->done());
    clock.advance(10ms);
    EXPECT_EQ(got, (std::vector<int>{7, 7}));
    EXPECT_EQ(test::await(shared->get()), 7); // later callers get the finished value
    EXPECT_EQ(runs, 1);

    auto failing = SharedTask<int>::start(work(clock, runs, true));
    clock.advance(10ms);
    EXPECT_TRUE(failing->failed());
    EXPECT_THROW(test::await(failing->get()), std::runtime_error);
}
