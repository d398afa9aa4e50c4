#pragma once

#include <QThreadPool>

namespace tarvel {

/// A pool of one thread that never expires: its jobs run in turn, and the allocator's high-water
/// mark of their peaks is held in one place and reused instead of once per pool thread that ever
/// ran one. As the application ends (before its painting and other support go), each such pool
/// drops the jobs not started yet when `dropQueuedAtExit` is on, and waits for the running one.
class LastingThreadPool : public QThreadPool {
public:
    explicit LastingThreadPool(bool dropQueuedAtExit = false);
    ~LastingThreadPool() override;

private:
    static void finishAll();

    bool m_dropQueuedAtExit;
};

} // namespace tarvel
