#pragma once

#include <QAnimationDriver>

namespace tarvel::test {

/// Drives every Qt animation of the thread (QML animations and QVariantAnimation alike) by hand:
/// time moves only when step() is called, so a 200 ms transition can be looked at frame by frame.
class TestAnimationDriver final : public QAnimationDriver {
public:
    TestAnimationDriver();
    ~TestAnimationDriver() override;

    /// Moves animation time forward and lets every running animation catch up.
    void step(int milliseconds);

    /// Time since the animation timer last started: Qt's timer restarts from zero each time its
    /// animations run again after a pause, so an absolute time would make the next one jump.
    [[nodiscard]] qint64 elapsed() const override { return m_elapsed - m_startedAt; }

protected:
    // Frames the render loop asks for do not move the time.
    void advance() override;
    void start() override;

private:
    qint64 m_elapsed = 0;
    qint64 m_startedAt = 0;
};

} // namespace tarvel::test
