#pragma once

#include <QBasicTimer>
#include <QObject>
#include <QQmlIncubationController>

#include <chrono>

namespace tarvel {

/// Makes the engine's asynchronous views (a surface built behind the one shown, destinations not
/// shown yet) in short slices, one per turn of the event loop, so that a frame, an input event or a
/// network answer never waits behind more than one slice of view creation. The window's own
/// controller gives each batch two thirds of a frame, which with the frame after it overran one.
class SlicedIncubationController final : public QObject, public QQmlIncubationController {
public:
    explicit SlicedIncubationController(std::chrono::milliseconds slice = std::chrono::milliseconds(2),
                                        QObject* parent = nullptr);

    /// How many slices have run.
    [[nodiscard]] int slices() const { return m_slices; }
    /// Whether views are being made (the loop is woken for the next slice).
    [[nodiscard]] bool busy() const { return m_timer.isActive(); }

protected:
    void incubatingObjectCountChanged(int count) override;
    void timerEvent(QTimerEvent* event) override;

private:
    std::chrono::milliseconds m_slice;
    QBasicTimer m_timer;
    int m_slices = 0;
};

} // namespace tarvel
