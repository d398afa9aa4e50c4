#pragma once

#include <QProcess>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace tarvel {

/// Waits on the loop, without blocking it, until a started child process is running or has
/// failed to start (or `timeout` passes): true when it runs. The process may be destroyed
/// meanwhile (the answer is then false).
QCoro::Task<bool> waitForChildStart(QProcess* process, std::chrono::milliseconds timeout);

/// Waits on the loop, without blocking it, until the child of `process` has ended (true) or
/// `timeout` passes (false); resumes exactly once, from a fresh turn of the loop. True at once
/// when it has already ended; false when the object is destroyed meanwhile. Use it instead of
/// QCoro's waitForFinished, which may call into a freed frame when the exit and the timeout
/// land in one turn.
QCoro::Task<bool> waitForChildExit(QProcess* process, std::chrono::milliseconds timeout);

/// Gives up the object of a child process without waiting for the child: deleted from the loop
/// once the child has ended, at once when it already has. A child that never ends (one that
/// outlived SIGKILL) keeps its object, since deleting it would block the loop for up to 30 s.
void releaseChildProcess(std::unique_ptr<QProcess> process);

/// Ends a child in the background, the loop never waiting: SIGTERM now, SIGKILL when it has not
/// ended after `grace`, and the object given up (`releaseChildProcess`) after `killWait` more.
void stopChildInBackground(std::unique_ptr<QProcess> process, std::chrono::milliseconds grace,
                           std::chrono::milliseconds killWait);

} // namespace tarvel
