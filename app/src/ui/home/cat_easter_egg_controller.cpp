/*
 * Counts quick taps and, once enough follow each other, publishes a peek with a new number and a
 * random height share; the next peek waits until that number is reported complete.
 */
#include "ui/home/cat_easter_egg_controller.h"

#include <algorithm>
#include <random>

namespace tarvel {

namespace {

CatEasterEggController::RandomSource unseededSource() {
    auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
    // Copies of the returned function share one engine through the pointer.
    return [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}

} // namespace

CatEasterEggController::CatEasterEggController(std::shared_ptr<Clock> clock, RandomSource random)
    : m_clock(std::move(clock)), m_random(random ? std::move(random) : unseededSource()) {}

CatPeekState CatEasterEggController::build() {
    return CatPeekState{};
}

void CatEasterEggController::registerHeroTap() {
    const Timestamp now = m_clock->now();
    // A tap exactly kTapGap after the last still continues the run.
    if (!m_lastTap || now.micros() - m_lastTap->micros() > kTapGap.count()) {
        m_count = 1;
    } else {
        ++m_count;
    }
    m_lastTap = now;
    if (m_count < kTapsPerPeek) {
        return;
    }
    m_count = 0;
    // Taps during a peek use up their run without queueing another.
    if (m_showing) {
        return;
    }
    m_showing = true;
    const CatPeekState current = state();
    setState(CatPeekState{current.seq + 1, pickReveal()});
}

void CatEasterEggController::onPeekComplete(int seq) {
    // A late report for an earlier peek is ignored.
    if (seq == state().seq) {
        m_showing = false;
    }
}

double CatEasterEggController::pickReveal() {
    const double u1 = m_random();
    // Draws of 0.5 and 0.2 give 0.26 + 0.19 × 0.2 = 0.298.
    const double u2 = m_random();
    // Between 26 % and 45 % of the height, the lower shares more likely.
    return 0.26 + 0.19 * std::min(u1, u2);
}

const state::NotifierProvider<CatEasterEggController> catEasterEggProvider("catEasterEggProvider");

} // namespace tarvel
