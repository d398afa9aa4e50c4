/*
 * Runs up to three hand-back steps one after another, awaiting each before the next begins. Every
 * step has its own try block, so an exception ends that step alone and the later ones still get
 * their turn.
 */
#include "data/host/release_host_state.h"

#include "base/detached.h"

namespace tarvel {

QCoro::Task<void> releaseHostState(ReleasableTrafficBlock* block, std::function<void(const QString&)> log,
                                   HostReleaseStep resolverRelease, HostReleaseStep proxyRelease, QString reason) {
    // Call this only from inside a catch block, since it describes the exception being handled. It
    // also adds the closing bracket that the callers' texts leave open.
    const auto logFailure = [&log](const QString& what) {
        if (log) {
            log(what + detail::describeCurrentException() + QStringLiteral(")"));
        }
    };
    try {
        if (block != nullptr && block->trafficBlocked()) {
            auto task = block->releaseTrafficBlock(reason);
            co_await task;
        }
    } catch (...) {
        logFailure(QStringLiteral("host state: the traffic block could not be lifted ("));
    }
    try {
        if (proxyRelease) {
            auto task = proxyRelease();
            co_await task;
        }
    } catch (...) {
        logFailure(QStringLiteral("host state: the system proxy could not be handed back ("));
    }
    try {
        if (resolverRelease) {
            auto task = resolverRelease();
            co_await task;
        }
    } catch (...) {
        logFailure(QStringLiteral("host state: the system resolver could not be handed back ("));
    }
}

} // namespace tarvel
