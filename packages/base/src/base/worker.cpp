#include "base/worker.h"

#include "base/lasting_thread_pool.h"

namespace tarvel {

namespace {

// As with the shared pool, the application waits for a running job before it ends.
Q_GLOBAL_STATIC(LastingThreadPool, documentPool)

} // namespace

QThreadPool* documentWorkerPool() { return documentPool(); }

} // namespace tarvel
