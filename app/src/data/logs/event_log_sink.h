#pragma once

#include "data/logs/log_entry.h"

#include <qcoro/qcorotask.h>

#include <vector>

namespace tarvel {

/// The file behind the application log. Logging must never fail or block its caller: `append`
/// and `clear` complete without failing, and callers need not wait for them.
class EventLogSink {
public:
    virtual ~EventLogSink() = default;

    /// Writes the entry after everything queued before it.
    virtual QCoro::Task<void> append(LogEntry entry) = 0;
    /// The last `count` entries that were on disk before this run wrote anything, oldest first.
    /// Fails when a file is there but cannot be read.
    virtual QCoro::Task<std::vector<LogEntry>> readTail(int count) = 0;
    /// Removes everything written before it.
    virtual QCoro::Task<void> clear() = 0;
    /// Completes once everything asked before it is done; never fails. A process about to end
    /// awaits it so that its last lines are on disk.
    virtual QCoro::Task<void> settle() = 0;
};

} // namespace tarvel
