/*
 * Exercises the window service against a real QQuickWindow, then its fake without one, and last
 * the process-wide slot that holds the installed service. Calls are coroutines run to their end
 * with await, while listeners gather events into a local vector that is compared with what the
 * window or the fake did. Where an event or answer may arrive after the call returns, spinUntil
 * waits for it before the checks go on.
 */
#include "platform/window_service.h"

#include "app_test_support/fake_window_service.h"
#include "test_support/async.h"

#include <QQuickWindow>
#include <gtest/gtest.h>

namespace tarvel {
namespace {

using test::await;
using test::spinUntil;


TEST(QtWindowService, ClosePreventionTurnsTheUsersCloseIntoTheCloseEventOnly) {
    QQuickWindow window;
    window.resize(400, 300);
    window.show();
    QtWindowService service(&window);
    std::vector<WindowEvent> events;
    Subscription subscription = service.listen([&](WindowEvent e) { events.push_back(e); });

    await(service.setPreventClose(true));
    EXPECT_TRUE(await(service.isPreventClose()));
    await(service.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(events, std::vector<WindowEvent>{WindowEvent::close});

    // Destroying passes whatever the prevention says and reports nothing.
    await(service.destroy());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(events.size(), 1u);

    window.show();
    await(service.setPreventClose(false));
    EXPECT_FALSE(await(service.isPreventClose()));
    // With prevention off, close both hides the window and reports: the count goes from 1 to 2, as
    // destroy added nothing.
    await(service.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(events.size(), 2u);
}

TEST(QtWindowService, MaximisingAndRestoringReportTheirEventsOnce) {
    QQuickWindow window;
    window.resize(400, 300);
    window.show();
    QtWindowService service(&window);
    std::vector<WindowEvent> events;
    Subscription subscription = service.listen([&](WindowEvent e) { events.push_back(e); });

    EXPECT_FALSE(await(service.isMaximized()));
    await(service.maximize());
    ASSERT_TRUE(spinUntil([&] { return !events.empty(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(await(service.isMaximized()));
    // Asked again while maximised: no second event.
    await(service.maximize());
    await(service.unmaximize());
    // Waiting for two or more lets a duplicate maximize end the wait too; the exact list below
    // then fails on it.
    ASSERT_TRUE(spinUntil([&] { return events.size() >= 2; }, std::chrono::seconds(10)));
    EXPECT_FALSE(await(service.isMaximized()));
    EXPECT_EQ(events, (std::vector<WindowEvent>{WindowEvent::maximize, WindowEvent::unmaximize}));

    await(service.hide());
    EXPECT_FALSE(window.isVisible());
    await(service.show());
    EXPECT_TRUE(window.isVisible());
}

TEST(WindowServiceListeners, EndedSubscriptionsHearNothingAndMayEndWhileAnEventIsDelivered) {
    FakeWindowService service;
    std::vector<int> heard;
    // Declared ahead of the first listener, which captures it by reference and cancels it once it
    // has been assigned.
    Subscription second;
    Subscription first = service.listen([&](WindowEvent) {
        heard.push_back(1);
        second.cancel();
    });
    second = service.listen([&](WindowEvent) { heard.push_back(2); });
    EXPECT_EQ(service.listenerCount(), 2u);
    // The first listener runs first and cancels the second before its turn, so one event leaves
    // only 1 in heard.
    service.fire(WindowEvent::maximize);
    EXPECT_EQ(heard, std::vector<int>{1});
    first.cancel();
    EXPECT_EQ(service.listenerCount(), 0u);
    service.fire(WindowEvent::unmaximize);
    EXPECT_EQ(heard.size(), 1u);
}

TEST(FakeWindowService, RecordsCallsAndAnswersHeldQuestionsLate) {
    FakeWindowService service;
    std::vector<WindowEvent> events;
    Subscription subscription = service.listen([&](WindowEvent e) { events.push_back(e); });
    await(service.maximize());
    await(service.maximize());
    await(service.minimize());
    await(service.startDragging());
    EXPECT_EQ(service.calls(), (QStringList{"maximize", "maximize", "minimize", "startDragging"}));
    // Two maximize calls are recorded but only the first changes the state, so one event is
    // reported.
    EXPECT_EQ(events, std::vector<WindowEvent>{WindowEvent::maximize});

    service.holdAnswers = true;
    std::optional<bool> answer;
    // The closure needs a name that outlives the task: a suspended lambda coroutine still reaches
    // its captures through it.
    auto ask = [&]() -> QCoro::Task<void> { answer = co_await service.isMaximized(); };
    auto task = ask();
    // The task starts at once and suspends on the held question, so answer stays empty until
    // release.
    EXPECT_EQ(service.heldQuestions(), 1u);
    EXPECT_FALSE(answer);
    service.release();
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(*answer);
}

TEST(AppWindowService, IsNoneUntilInstalled) {
    EXPECT_EQ(appWindowService(), nullptr);
    auto fake = std::make_shared<FakeWindowService>();
    setAppWindowService(fake);
    EXPECT_EQ(appWindowService(), fake);
    // The slot outlasts this test, so it is emptied again for whatever runs next in the process.
    setAppWindowService(nullptr);
    EXPECT_EQ(appWindowService(), nullptr);
}

} // namespace
} // namespace tarvel
