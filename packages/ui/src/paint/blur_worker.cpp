#include "paint/blur_worker.h"

#include <QThreadPool>

namespace tarvel {

QThreadPool& blurWorker() {
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool();
        made->setMaxThreadCount(1);
        return made;
    }();
    return *pool;
}

} // namespace tarvel
