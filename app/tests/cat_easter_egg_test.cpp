#include "ui/home/cat_easter_egg_controller.h"

#include "state/provider_container.h"
#include "test_support/async.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace tarvel {
namespace {

/// A controller on a fake clock with scripted random draws (0.5 once they run out).
class CatEasterEgg : public ::testing::Test {
protected:
    CatEasterEgg()
        : container({catEasterEggProvider.overrideWith([this] {
              return std::make_shared<CatEasterEggController>(clock, [this] {
                  if (draws.empty()) {
                      return 0.5;
                  }
                  const double next = draws.front();
                  draws.pop_front();
                  return next;
              });
          })}) {}
    ~CatEasterEgg() override { container.dispose(); }

    CatEasterEggController& controller() { return *container.notifier(catEasterEggProvider); }
    CatPeekState state() { return container.read(catEasterEggProvider); }

    /// `count` taps, each `gap` after the one before (the first after `gap` too).
    void taps(int count, Duration gap = std::chrono::milliseconds(300)) {
        for (int i = 0; i < count; ++i) {
            clock->advance(gap);
            controller().registerHeroTap();
        }
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::deque<double> draws;
    state::ProviderContainer container;
};

TEST_F(CatEasterEgg, FiveQuickTapsPeekAndAPauseStartsANewRun) {
    EXPECT_EQ(state(), (CatPeekState{0, 0.0}));
    taps(4);
    EXPECT_EQ(state().seq, 0);
    // More than 1.1 s: this tap is the first of a new run, so four more are needed.
    taps(1, std::chrono::microseconds(1'100'001));
    taps(3);
    EXPECT_EQ(state().seq, 0);
    // Exactly 1.1 s still continues the run.
    taps(1, std::chrono::microseconds(1'100'000));
    EXPECT_EQ(state().seq, 1);
    EXPECT_TRUE(controller().showing());
}

TEST_F(CatEasterEgg, TapsDuringAPeekOnlyCountAndTheFifthIsSpent) {
    taps(5);
    ASSERT_EQ(state().seq, 1);
    taps(4);
    EXPECT_EQ(state().seq, 1);
    // The tenth tap ends a run while the mascot shows: spent.
    taps(1);
    EXPECT_EQ(state().seq, 1);
    // A completion of an older peek changes nothing.
    controller().onPeekComplete(0);
    taps(5);
    EXPECT_EQ(state().seq, 1);
    controller().onPeekComplete(1);
    EXPECT_FALSE(controller().showing());
    taps(4);
    EXPECT_EQ(state().seq, 1);
    taps(1);
    EXPECT_EQ(state().seq, 2);
}

TEST_F(CatEasterEgg, TheRevealTakesTheSmallerOfTwoDraws) {
    struct Case {
        double u1;
        double u2;
        double reveal;
    };
    const std::vector<Case> cases = {
        {0.0, 0.0, 0.26},
        {0.9, 0.1, 0.26 + 0.19 * 0.1},
        {0.2, 0.7, 0.26 + 0.19 * 0.2},
        {0.999999, 0.999999, 0.26 + 0.19 * 0.999999},
    };
    int seq = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.u1);
        draws = {c.u1, c.u2};
        taps(5);
        ASSERT_EQ(state().seq, ++seq);
        EXPECT_DOUBLE_EQ(state().reveal, c.reveal);
        EXPECT_GE(state().reveal, 0.26);
        EXPECT_LT(state().reveal, 0.45);
        controller().onPeekComplete(seq);
    }
}

TEST(CatEasterEggProvider, KeepsItsCountWithoutListeners) {
    auto clock = std::make_shared<FakeClock>();
    state::ProviderContainer container(
        {catEasterEggProvider.overrideWith([clock] { return std::make_shared<CatEasterEggController>(clock); })});
    for (int i = 0; i < 4; ++i) {
        clock->advance(std::chrono::milliseconds(200));
        container.notifier(catEasterEggProvider)->registerHeroTap();
    }
    // A screen change: nobody watches it for a while.
    test::spinFor(std::chrono::milliseconds(20));
    clock->advance(std::chrono::milliseconds(200));
    container.notifier(catEasterEggProvider)->registerHeroTap();
    EXPECT_EQ(container.read(catEasterEggProvider).seq, 1);
    container.dispose();
}

} // namespace
} // namespace tarvel
