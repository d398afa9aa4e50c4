#include "paint/blur_worker.h"

#include "base/lasting_thread_pool.h"

namespace tarvel {

QThreadPool& blurWorker() {
    // At exit, blurs not started yet are dropped and the running one ends before the
    // application's painting support is taken down (a painter on the worker crashed then).
    static auto* pool = new LastingThreadPool(/*dropQueuedAtExit=*/true);
    return *pool;
}

} // namespace tarvel
