#include "base/worker.h"

#include "base/lasting_thread_pool.h"

#include <ctime>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tarvel {

namespace {

// As with the shared pool, the application waits for a running job before it ends.
Q_GLOBAL_STATIC(LastingThreadPool, documentPool)

// Processor time of this thread; a job's share tells megabytes of work from a poll's answer.
long long threadCpuNanos() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Parsing or freeing the large sample's tree takes 4 to 70 ms; a poll's answer well under 1 ms.
// Giving back costs about 1.5 ms when there are megabytes to give, 0.05 ms when there are none.
constexpr long long kLargeJobNs = 2'000'000;

} // namespace

QThreadPool* documentWorkerPool() { return documentPool(); }

DocumentJob::DocumentJob() : m_startNs(threadCpuNanos()) {}

DocumentJob::~DocumentJob() {
#if defined(__GLIBC__)
    if (threadCpuNanos() - m_startNs >= kLargeJobNs) {
        malloc_trim(0);
    }
#endif
}

} // namespace tarvel
