#include "data/logs/file_event_log.h"

#include "base/worker.h"
#include "data/stores/json/data_folder_writes.h"
#include "data/logs/event_line.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <functional>
#include <type_traits>
#include <stdexcept>
#include <utility>

namespace tarvel {

namespace {

struct Line {
    const char* begin;
    qsizetype size;
};

// Line feed, carriage return or both end a line; blank pieces are dropped by the decoder anyway.
std::vector<Line> splitLines(const QByteArray& bytes) {
    std::vector<Line> lines;
    const char* data = bytes.constData();
    qsizetype start = 0;
    for (qsizetype i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || data[i] == '\n' || data[i] == '\r') {
            if (i > start) {
                lines.push_back(Line{data + start, i - start});
            }
            start = i + 1;
        }
    }
    return lines;
}

// A torn multi-byte sequence costs only its own line, never the whole history.
std::optional<LogEntry> decodeBytes(Line line) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(line.begin, line.size));
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return decodeEventLine(text);
}

// Queues blocking file work behind everything asked before it; the work runs on a worker. The
// queue is touched only before the first suspension, so the log may go away meanwhile.
template <typename F>
QCoro::Task<std::invoke_result_t<F>> chained(SerialQueue& queue, F work) {
    auto op = [work = std::move(work)] { return runOnWorker(work); };
    auto queued = queue.run(std::move(op));
    if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
        co_await queued;
    } else {
        auto result = co_await queued;
        co_return result;
    }
}

// The same for work whose failure nobody hears of: logging never fails its caller. A write into
// a folder being deleted waits for it; into one deleted for good it is dropped.
QCoro::Task<void> quietly(SerialQueue& queue, QString path, std::function<void()> work) {
    try {
        auto op = [path = std::move(path), work = std::move(work)]() -> QCoro::Task<void> {
            auto admitting = DataFolderWrites::instance().admit(path);
            DataFolderWrites::Admission admission = co_await admitting;
            if (!admission) {
                co_return;
            }
            auto task = runOnWorker(work);
            co_await task;
        };
        auto queued = queue.run(std::move(op));
        co_await queued;
    } catch (...) {
    }
}

} // namespace

/// The paths and how much of each file is history from before this run. Touched only by the
/// queued operations, one at a time.
struct FileEventLog::Files {
    QString directory;
    QString live;
    QString rotated;
    qint64 liveHistory = 0;
    qint64 rotatedHistory = 0;

    void write(const QByteArray& line) {
        QFileInfo info(live);
        if (info.exists() && info.size() + line.size() > kRotateAfterBytes) {
            if (QFile::exists(rotated)) {
                QFile::remove(rotated);
            }
            if (QFile::rename(live, rotated)) {
                rotatedHistory = liveHistory;
                liveHistory = 0;
            }
        }
        QDir().mkpath(directory);
        QFile file(live);
        // Only the user may read what the application logged.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            return;
        }
        file.write(line);
        file.flush();
    }

    std::vector<LogEntry> tail(int count) const {
        if (count <= 0) {
            return {};
        }
        // Decoded from the end, so a long history costs only the lines that are kept.
        std::vector<LogEntry> newestFirst;
        for (const auto& [path, history] : {std::pair{live, liveHistory}, std::pair{rotated, rotatedHistory}}) {
            if (history <= 0 || !QFile::exists(path)) {
                continue;
            }
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                throw std::runtime_error("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
            }
            const QByteArray bytes = file.read(history);
            if (bytes.isNull() && file.error() != QFileDevice::NoError) {
                throw std::runtime_error("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
            }
            const auto lines = splitLines(bytes);
            for (auto it = lines.rbegin(); it != lines.rend() && std::ssize(newestFirst) < count; ++it) {
                if (auto entry = decodeBytes(*it)) {
                    newestFirst.push_back(std::move(*entry));
                }
            }
        }
        std::reverse(newestFirst.begin(), newestFirst.end());
        return newestFirst;
    }

    void removeAll() {
        QFile::remove(live);
        QFile::remove(rotated);
        liveHistory = 0;
        rotatedHistory = 0;
    }
};

FileEventLog::FileEventLog(QString directory) : m_files(std::make_shared<Files>()) {
    const QDir dir(directory);
    m_files->live = dir.filePath(QStringLiteral("events.log"));
    m_files->rotated = dir.filePath(QStringLiteral("events.1.log"));
    m_files->directory = std::move(directory);
    m_files->liveHistory = QFileInfo(m_files->live).size();
    m_files->rotatedHistory = QFileInfo(m_files->rotated).size();
}

QString FileEventLog::livePath() const {
    return m_files->live;
}

QString FileEventLog::rotatedPath() const {
    return m_files->rotated;
}

QCoro::Task<void> FileEventLog::append(LogEntry entry) {
    // The line is made now, so a later change of the caller's data cannot reach it.
    QByteArray line = encodeEventLine(entry).toUtf8();
    line.append('\n');
    return quietly(m_queue, m_files->live, [files = m_files, line = std::move(line)] { files->write(line); });
}

QCoro::Task<std::vector<LogEntry>> FileEventLog::readTail(int count) {
    return chained(m_queue, [files = m_files, count] { return files->tail(count); });
}

QCoro::Task<void> FileEventLog::clear() {
    return quietly(m_queue, m_files->live, [files = m_files] { files->removeAll(); });
}

QCoro::Task<void> FileEventLog::settle() {
    // Nothing of its own to do: its turn comes after every operation queued before it.
    auto queued = m_queue.run([]() -> QCoro::Task<void> { co_return; });
    co_await queued;
}

} // namespace tarvel
