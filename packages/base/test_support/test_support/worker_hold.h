#pragma once

#include <QSemaphore>
#include <QThreadPool>

namespace tarvel::test {

/// Keeps every thread of the global worker pool busy until released, so work handed to a worker
/// waits in the pool: a test can then act while that work is pending, without timing.
class WorkerPoolHold {
public:
    WorkerPoolHold() : m_threads(QThreadPool::globalInstance()->maxThreadCount()) {
        for (int i = 0; i < m_threads; ++i) {
            QThreadPool::globalInstance()->start([this] {
                m_started.release();
                m_release.acquire();
            });
        }
        m_started.acquire(m_threads);
    }
    ~WorkerPoolHold() { release(); }
    WorkerPoolHold(const WorkerPoolHold&) = delete;
    WorkerPoolHold& operator=(const WorkerPoolHold&) = delete;

    /// Lets the pool run again.
    void release() {
        if (!m_released) {
            m_released = true;
            m_release.release(m_threads);
        }
    }

private:
    int m_threads;
    bool m_released = false;
    QSemaphore m_started;
    QSemaphore m_release;
};

} // namespace tarvel::test
