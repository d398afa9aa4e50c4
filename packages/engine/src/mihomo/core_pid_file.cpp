#include "mihomo/core_pid_file.h"

#include "base/worker.h"

#include <QFile>
#include <QFileInfo>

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
    auto reaping = runOnWorker([directory] { return reapOrphan(directory); });
    const bool answer = co_await reaping;
    co_return answer;
}

} // namespace tarvel
