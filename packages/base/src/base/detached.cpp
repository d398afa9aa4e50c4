#include "base/detached.h"

#include <QDebug>

#include <exception>
#include <mutex>

namespace tarvel {

namespace {
std::mutex& reporterMutex() {
    static std::mutex m;
    return m;
}
std::function<void(const QString&, const QString&)>& reporter() {
    static std::function<void(const QString&, const QString&)> r;
    return r;
}
} // namespace

void setDetachedFailureReporter(std::function<void(const QString&, const QString&)> r) {
    std::lock_guard lock(reporterMutex());
    reporter() = std::move(r);
}

namespace detail {

void reportDetachedFailure(const QString& what, const QString& error) {
    std::function<void(const QString&, const QString&)> r;
    {
        std::lock_guard lock(reporterMutex());
        r = reporter();
    }
    if (r) {
        r(what, error);
    } else {
        qWarning().noquote() << "background task" << (what.isEmpty() ? QStringLiteral("(unnamed)") : what)
                             << "failed:" << error;
    }
}

QString describeCurrentException() {
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

} // namespace detail
} // namespace tarvel
