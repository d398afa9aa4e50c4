#include "base/lasting_thread_pool.h"

#include <QCoreApplication>
#include <QList>
#include <QMutex>

namespace tarvel {

namespace {

QMutex g_poolsMutex;
QList<LastingThreadPool*> g_pools;

} // namespace

LastingThreadPool::LastingThreadPool(bool dropQueuedAtExit) : m_dropQueuedAtExit(dropQueuedAtExit) {
    setMaxThreadCount(1);
    setExpiryTimeout(-1);
    {
        QMutexLocker lock(&g_poolsMutex);
        g_pools.append(this);
    }
    // Each pool made adds the routine; it finishes every pool still there, so a repeat is harmless.
    qAddPostRoutine(&LastingThreadPool::finishAll);
}

LastingThreadPool::~LastingThreadPool() {
    QMutexLocker lock(&g_poolsMutex);
    g_pools.removeAll(this);
}

void LastingThreadPool::finishAll() {
    const QList<LastingThreadPool*> pools = [] {
        QMutexLocker lock(&g_poolsMutex);
        return g_pools;
    }();
    for (LastingThreadPool* pool : pools) {
        if (pool->m_dropQueuedAtExit) {
            pool->clear();
        }
    }
    for (LastingThreadPool* pool : pools) {
        pool->waitForDone();
    }
}

} // namespace tarvel
