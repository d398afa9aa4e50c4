// The heap a large document job leaves resident on the document thread: the stand-in provider's
// large sample (3000 servers, 30000 rules) read as a fetched subscription is (text, tree, the
// classifier's checks), five times in turn, first as a bare job on the document thread and then
// through runOnDocumentWorker, which gives back what a large job freed as it ends. Printed: the
// resident memory (VmRSS) before the jobs and after each, and the medians of what each job left.
//   cmake --build build/bench --target tarvel_document_heap_bench && build/bench/packages/core/tarvel_document_heap_bench

#include "base/worker.h"
#include "resident_kilobytes.h"
#include "samples.h"
#include "subscription/subscription_classifier.h"

#include <QCoreApplication>
#include <QFile>
#include <QSemaphore>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace tarvel;

bool readLikeAFetch(const QByteArray& body) {
    const auto config = SubscriptionClassifier::readConfig(QString::fromUtf8(body));
    return config && SubscriptionClassifier::looksLikeClashConfig(*config) && SubscriptionClassifier::offersProxy(*config);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

constexpr int kJobs = 5;

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QByteArray body = provider::largeConfig(3000, 30000);
    // The thread and its heap made before the first figure.
    QCoro::waitFor(runOnDocumentWorker([] { return 0; }));
    const long start = bench::residentKilobytes();
    std::printf("large sample: %.1f MB of text; resident before the jobs %.1f MB\n", body.size() / 1048576.0, start / 1024.0);

    std::vector<double> bare;
    for (int i = 0; i < kJobs; ++i) {
        QSemaphore done;
        bool ok = false;
        documentWorkerPool()->start([&] {
            ok = readLikeAFetch(body);
            done.release();
        });
        done.acquire();
        const long now = bench::residentKilobytes();
        bare.push_back((now - start) / 1024.0);
        std::printf("bare job %d: %s, resident %.1f MB (+%.1f)\n", i + 1, ok ? "read" : "NOT READ", now / 1024.0, bare.back());
    }
    // What the bare jobs left, given back before the second series.
    QCoro::waitFor(runOnDocumentWorker([] {
        std::vector<char> work(64 << 20, 1);
        return work.back();
    }));
    const long between = bench::residentKilobytes();
    std::vector<double> giving;
    for (int i = 0; i < kJobs; ++i) {
        const bool ok = QCoro::waitFor(runOnDocumentWorker([&body] { return readLikeAFetch(body); }));
        const long now = bench::residentKilobytes();
        giving.push_back((now - between) / 1024.0);
        std::printf("job giving back %d: %s, resident %.1f MB (+%.1f)\n", i + 1, ok ? "read" : "NOT READ", now / 1024.0,
                    giving.back());
    }
    std::printf("\nleft resident after a job (median of %d): bare %.1f MB, giving back %.1f MB\n", kJobs, median(bare),
                median(giving));
    return 0;
}
