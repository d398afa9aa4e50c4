#pragma once

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

namespace tarvel {

/// "<directory>/mihomo.pid": the process id of a core the client started, a line feed and the
/// core's absolute path.
[[nodiscard]] QString pidFileIn(const QString& directory);

/// Removes a pid file left by an earlier run, reading and deleting it on a worker thread so the
/// event loop never waits on the disk. Answers false: no core is ever stopped.
QCoro::Task<bool> reapOrphanOffThread(QString directory);

/// The worker's part: removes the pid file of `directory` when it still holds what was read. No
/// process is signalled. Answers false.
bool reapOrphan(const QString& directory);

/// Deletes `path` only when its content is exactly `expected`, so a file another start rewrote
/// in the meantime stays. Answers whether it was deleted; failures count as not deleted.
bool removePidFileIfUnchanged(const QString& path, const QByteArray& expected);

} // namespace tarvel
