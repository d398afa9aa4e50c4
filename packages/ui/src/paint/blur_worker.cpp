#include "paint/blur_worker.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace tarvel {

QThreadPool& blurWorker() {
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool();
        made->setMaxThreadCount(1);
        // At exit, blurs not started yet are dropped and the running one ends before the
        // application's painting support is taken down (a painter on the worker crashed then).
        qAddPostRoutine([] {
            blurWorker().clear();
            blurWorker().waitForDone();
        });
        return made;
    }();
    return *pool;
}

} // namespace tarvel
