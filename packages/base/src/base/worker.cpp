#include "base/worker.h"

#include <QCoreApplication>

namespace tarvel {

namespace {

void waitForDocumentWork();

class DocumentPool : public QThreadPool {
public:
    DocumentPool() {
        setMaxThreadCount(1);
        // The thread stays, and with it the one place that holds a document's peak.
        setExpiryTimeout(-1);
        // As with the shared pool, the application waits for what is running before it ends.
        qAddPostRoutine(waitForDocumentWork);
    }
};

Q_GLOBAL_STATIC(DocumentPool, documentPool)

void waitForDocumentWork() {
    if (QThreadPool* pool = documentPool()) {
        pool->waitForDone();
    }
}

} // namespace

QThreadPool* documentWorkerPool() { return documentPool(); }

} // namespace tarvel
