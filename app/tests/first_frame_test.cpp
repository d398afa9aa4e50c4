// The "after the first frame" hook: actions wait for it, run once in order, and a real window's
// first frame swap fires it.

#include "lifecycle/first_frame.h"

#include "test_support/async.h"

#include <QQuickWindow>
#include <gtest/gtest.h>

#include <QStringList>

namespace tarvel {
namespace {

class FirstFrame : public ::testing::Test {
protected:
    FirstFrame() { resetFirstFrameForTests(); }
    ~FirstFrame() override { resetFirstFrameForTests(); }
};

TEST_F(FirstFrame, ActionsWaitForTheFrameAndRunOnceInOrder) {
    QStringList ran;
    afterFirstFrame([&] { ran << QStringLiteral("a"); });
    afterFirstFrame([&] {
        ran << QStringLiteral("b");
        // Given while the frame fires: the frame is up, so it runs at once.
        afterFirstFrame([&] { ran << QStringLiteral("inner"); });
    });
    EXPECT_FALSE(firstFrameShown());
    EXPECT_TRUE(ran.isEmpty());

    fireFirstFrame();
    EXPECT_TRUE(firstFrameShown());
    EXPECT_EQ(ran, (QStringList{"a", "b", "inner"}));

    fireFirstFrame();
    afterFirstFrame([&] { ran << QStringLiteral("late"); });
    EXPECT_EQ(ran, (QStringList{"a", "b", "inner", "late"}));
}

TEST_F(FirstFrame, TheResetForgetsTheFrameAndTheWaitingActions) {
    int ran = 0;
    afterFirstFrame([&] { ++ran; });
    resetFirstFrameForTests();
    fireFirstFrame();
    EXPECT_EQ(ran, 0);
}

TEST_F(FirstFrame, AWindowsFirstFrameSwapFiresIt) {
    QQuickWindow window;
    window.resize(64, 64);
    fireFirstFrameOnSwap(window);
    bool fired = false;
    afterFirstFrame([&] { fired = true; });
    window.show();
    EXPECT_TRUE(test::spinUntil([&] { return fired; }, std::chrono::seconds(20)));
    EXPECT_TRUE(firstFrameShown());
}

} // namespace
} // namespace tarvel
