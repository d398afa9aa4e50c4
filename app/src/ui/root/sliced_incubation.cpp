#include "ui/root/sliced_incubation.h"

#include <QTimerEvent>

namespace tarvel {

SlicedIncubationController::SlicedIncubationController(std::chrono::milliseconds slice, QObject* parent)
    : QObject(parent), m_slice(slice) {}

void SlicedIncubationController::incubatingObjectCountChanged(int count) {
    if (count > 0 && !m_timer.isActive()) {
        // A zero timer runs once per turn of the loop, after the events already waiting.
        m_timer.start(0, this);
    }
}

void SlicedIncubationController::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    if (incubatingObjectCount() == 0) {
        m_timer.stop();
        return;
    }
    ++m_slices;
    incubateFor(static_cast<int>(m_slice.count()));
    if (incubatingObjectCount() == 0) {
        m_timer.stop();
    }
}

} // namespace tarvel
