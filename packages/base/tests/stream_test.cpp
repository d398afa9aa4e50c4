#include "base/stream.h"

#include "test_support/async.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace tarvel;
using namespace std::chrono_literals;

TEST(Stream, DeliversAfterThePublishingCallReturnsInOrder) {
    StreamController<int> controller;
    std::vector<std::string> seen;
    auto sub = controller.stream().listen([&](const int& v) { seen.push_back("a" + std::to_string(v)); });
    auto sub2 = controller.stream().listen([&](const int& v) { seen.push_back("b" + std::to_string(v)); });

    controller.add(1);
    EXPECT_EQ(controller.latest(), 1); // the getter is updated before any listener hears of it
    controller.add(2);
    EXPECT_TRUE(seen.empty());

    test::spinFor(20ms);
    EXPECT_EQ(seen, (std::vector<std::string>{"a1", "b1", "a2", "b2"}));
}

TEST(Stream, ListenersSeeTheLatestValueWhenTheyHearAnEvent) {
    StreamController<int> controller(0);
    std::vector<int> latestSeen;
    auto stream = controller.stream();
    auto sub = stream.listen([&](const int&) { latestSeen.push_back(*stream.latest()); });
    controller.add(1);
    controller.add(2);
    test::spinFor(20ms);
    EXPECT_EQ(latestSeen, (std::vector<int>{2, 2}));
}

TEST(Stream, CancellingDuringDeliveryStopsFurtherEvents) {
    StreamController<int> controller;
    std::vector<int> first;
    std::vector<int> second;
    Subscription subSecond;
    auto subFirst = controller.stream().listen([&](const int& v) {
        first.push_back(v);
        subSecond.cancel(); // the second listener must not hear this or any later event
    });
    subSecond = controller.stream().listen([&](const int& v) { second.push_back(v); });
    controller.add(1);
    controller.add(2);
    test::spinFor(20ms);
    EXPECT_EQ(first, (std::vector<int>{1, 2}));
    EXPECT_TRUE(second.empty());
}

TEST(Stream, ListenerAddedAfterPublishDoesNotHearThatEvent) {
    StreamController<int> controller;
    controller.add(1);
    std::vector<int> seen;
    auto sub = controller.stream().listen([&](const int& v) { seen.push_back(v); });
    controller.add(2);
    test::spinFor(20ms);
    EXPECT_EQ(seen, (std::vector<int>{2}));
}

TEST(Stream, ErrorsAndDoneReachListenersAndDestroyedSubscriptionsHearNothing) {
    StreamController<int> controller;
    std::vector<std::string> events;
    auto sub = controller.stream().listen(
        [&](const int& v) { events.push_back("data" + std::to_string(v)); },
        [&](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                events.push_back(std::string("error:") + ex.what());
            }
        },
        [&] { events.push_back("done"); });
    {
        auto shortLived = controller.stream().listen([&](const int&) { events.push_back("gone"); });
    }
    controller.add(1);
    controller.addError(std::make_exception_ptr(std::runtime_error("boom")));
    controller.close();
    controller.add(3); // ignored after close
    test::spinFor(20ms);
    EXPECT_EQ(events, (std::vector<std::string>{"data1", "error:boom", "done"}));

    // A listener on a closed stream hears done alone.
    bool done = false;
    auto late = controller.stream().listen([](const int&) {}, {}, [&] { done = true; });
    test::spinFor(10ms);
    EXPECT_TRUE(done);
}

TEST(Stream, NextAwaitsTheNextValueOrTheEnd) {
    StreamController<int> controller;
    auto stream = controller.stream();
    QTimer::singleShot(5, [&] { controller.add(7); });
    EXPECT_EQ(test::await(stream.next()), 7);
    QTimer::singleShot(5, [&] { controller.close(); });
    EXPECT_EQ(test::await(stream.next()), std::nullopt);
    EXPECT_EQ(test::await(Stream<int>::empty().next()), std::nullopt);
}
