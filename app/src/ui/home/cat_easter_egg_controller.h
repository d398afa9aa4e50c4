#pragma once

#include "base/clock.h"
#include "state/notifier.h"
#include "state/provider.h"

#include <functional>
#include <memory>
#include <optional>

namespace tarvel {

/// The mascot's peek: `seq` numbers the peeks (0 before the first), `reveal` is the share of the
/// mascot's height to show.
struct CatPeekState {
    int seq = 0;
    double reveal = 0.0;

    bool operator==(const CatPeekState&) const = default;
};

/// Counts taps on the Home item: five in a row, each at most 1.1 s after the one before, raise
/// the mascot unless it is already showing (then the run is spent). The overlay reports when a
/// peek has sunk again.
class CatEasterEggController final : public state::Notifier<CatPeekState> {
public:
    /// Uniform doubles in [0, 1).
    using RandomSource = std::function<double()>;

    static constexpr Duration kTapGap = std::chrono::microseconds(1'100'000);
    static constexpr int kTapsPerPeek = 5;

    /// Without a random source the controller makes its own, unseeded one.
    explicit CatEasterEggController(std::shared_ptr<Clock> clock = Clock::system(), RandomSource random = {});

    CatPeekState build() override;

    /// Counts one tap on the Home item.
    void registerHeroTap();
    /// The overlay's peek `seq` has fully sunk; only the latest peek clears the showing flag.
    void onPeekComplete(int seq);

    [[nodiscard]] bool showing() const { return m_showing; }

private:
    [[nodiscard]] double pickReveal();

    std::shared_ptr<Clock> m_clock;
    RandomSource m_random;
    std::optional<Timestamp> m_lastTap;
    int m_count = 0;
    bool m_showing = false;
};

/// The one controller of the process: never disposed, so the count and the showing flag survive
/// screen changes.
extern const state::NotifierProvider<CatEasterEggController> catEasterEggProvider;

} // namespace tarvel
