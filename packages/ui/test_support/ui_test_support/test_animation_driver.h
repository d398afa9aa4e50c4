#pragma once

#include <QAnimationDriver>

namespace tarvel::test {

/// Drives every Qt animation of the thread (QML animations and QVariantAnimation alike) by hand:
/// time moves only when step() is called, so a 200 ms transition can be looked at frame by frame.
/// Time counts from the driver's latest start: steps taken while no animation runs do not carry
/// into the next one.
class TestAnimationDriver final : public QAnimationDriver {
public:
    TestAnimationDriver();
    ~TestAnimationDriver() override;

    /// Moves animation time forward and lets every running animation catch up.
    void step(int milliseconds);

    [[nodiscard]] qint64 elapsed() const override { return m_elapsed; }

protected:
    // Frames the render loop asks for do not move the time.
    void advance() override;

private:
    qint64 m_elapsed = 0;
};

} // namespace tarvel::test
