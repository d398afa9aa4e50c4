#pragma once

#include "base/serial_queue.h"
#include "data/logs/event_log_sink.h"

#include <QString>

#include <memory>

namespace tarvel {

/// The event log in a directory: "events.log", rotated to "events.1.log" (replacing an older one)
/// when the next line would take it past 1 MiB. Every operation runs on a worker, in the order it
/// was asked, and a failed one does not stop the next.
class FileEventLog final : public EventLogSink {
public:
    static constexpr qint64 kRotateAfterBytes = 1048576;

    /// Notes how much the files hold now: `readTail` reads only that part, so lines this run
    /// appends before the history is read are not read back as history.
    explicit FileEventLog(QString directory);

    QCoro::Task<void> append(LogEntry entry) override;
    QCoro::Task<std::vector<LogEntry>> readTail(int count) override;
    QCoro::Task<void> clear() override;
    QCoro::Task<void> settle() override;

    [[nodiscard]] QString livePath() const;
    [[nodiscard]] QString rotatedPath() const;

    struct Files;

private:
    std::shared_ptr<Files> m_files;
    SerialQueue m_queue;
};

} // namespace tarvel
