#include "mihomo/core_pid_file.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <qcoro/qcorothread.h>

#include <atomic>
#include <memory>
#include <optional>

namespace tarvel {

namespace {
std::optional<QByteArray> readWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}
} // namespace

QString pidFileIn(const QString& directory) {
    return directory + QStringLiteral("/mihomo.pid");
}

bool removePidFileIfUnchanged(const QString& path, const QByteArray& expected) {
    const auto current = readWhole(path);
    if (!current || *current != expected) {
        return false;
    }
    return QFile::remove(path);
}

bool reapOrphan(const QString& directory) {
    const QString path = pidFileIn(directory);
    const auto content = readWhole(path);
    if (!content) {
        return false;
    }
    // The recorded process is never signalled: its id may belong to another program by now.
    removePidFileIfUnchanged(path, *content);
    return false;
}

QCoro::Task<bool> reapOrphanOffThread(QString directory) {
    if (!QFileInfo::exists(pidFileIn(directory))) {
        co_return false;
    }
    auto answer = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<QThread> worker(QThread::create([directory, answer] { *answer = reapOrphan(directory); }));
    auto coWorker = qCoro(worker.get());
    worker->start();
    auto finishing = coWorker.waitForFinished();
    co_await finishing;
    co_return answer->load();
}

} // namespace tarvel
