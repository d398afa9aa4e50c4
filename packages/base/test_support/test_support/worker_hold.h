#pragma once

#include "base/worker.h"

#include <QSemaphore>
#include <QThreadPool>

#include <memory>

namespace tarvel::test {

/// Keeps every thread of the global worker pool and the document thread busy until released, so
/// work handed to a worker waits in its pool: a test can then act while that work is pending,
/// without timing.
class WorkerPoolHold {
public:
    WorkerPoolHold()
        : m_threads(QThreadPool::globalInstance()->maxThreadCount() + documentWorkerPool()->maxThreadCount()) {
        for (int i = 0; i < m_threads; ++i) {
            QThreadPool* pool = i < QThreadPool::globalInstance()->maxThreadCount() ? QThreadPool::globalInstance()
                                                                                     : documentWorkerPool();
            pool->start([state = m_state] {
                state->started.release();
                state->release.acquire();
            });
        }
        m_state->started.acquire(m_threads);
    }
    ~WorkerPoolHold() { release(); }
    WorkerPoolHold(const WorkerPoolHold&) = delete;
    WorkerPoolHold& operator=(const WorkerPoolHold&) = delete;

    /// Lets the pool run again.
    void release() {
        if (!m_released) {
            m_released = true;
            m_state->release.release(m_threads);
        }
    }

private:
    struct State {
        QSemaphore started;
        QSemaphore release;
    };
    int m_threads;
    bool m_released = false;
    // Shared with the holding tasks, which may still be returning from their wait after this ends.
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace tarvel::test
