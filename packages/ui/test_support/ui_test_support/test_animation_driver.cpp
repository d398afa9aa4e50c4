/*
 * Keeps an animation time that moves by step() alone; a frame the window asks for shows the time
 * already reached.
 */
#include "ui_test_support/test_animation_driver.h"

namespace tarvel::test {

TestAnimationDriver::TestAnimationDriver() {
    install();
}

TestAnimationDriver::~TestAnimationDriver() {
    uninstall();
}

void TestAnimationDriver::step(int milliseconds) {
    m_elapsed += milliseconds;
    advanceAnimation();
}

void TestAnimationDriver::advance() {
    advanceAnimation();
}

void TestAnimationDriver::start() {
    // Set before the base class starts, so elapsed() counts from 0 again: a following step(16)
    // gives 16, whatever was stepped before.
    m_startedAt = m_elapsed;
    QAnimationDriver::start();
}

} // namespace tarvel::test
