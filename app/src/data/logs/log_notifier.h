#pragma once

#include "base/clock.h"
#include "data/logs/event_log_sink.h"
#include "data/logs/log_entry.h"
#include "state/notifier.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace tarvel {

/// The application log that every part of the application writes to: the last 500 entries,
/// newest last, each also handed to the event-log sink when there is one.
class LogNotifier : public state::Notifier<std::vector<LogEntry>> {
public:
    static constexpr std::size_t kCapacity = 500;

    explicit LogNotifier(std::shared_ptr<Clock> clock = Clock::system());

    std::vector<LogEntry> build() override;

    /// Adds an entry made now and hands it to the sink without waiting. `off` is no entry level:
    /// such a call adds nothing.
    void add(LogLevel level, QString message, std::optional<QString> category = std::nullopt,
             std::optional<QString> eventCode = std::nullopt, LogEventParams eventParams = {});
    /// Puts older entries (the file's history, read once at start) before the current ones.
    void hydrate(std::vector<LogEntry> older);
    /// Empties the log, and the sink without waiting for it.
    void clear();

private:
    [[nodiscard]] std::shared_ptr<EventLogSink> sink() const;

    std::shared_ptr<Clock> m_clock;
};

extern const state::NotifierProvider<LogNotifier> logStoreProvider;

} // namespace tarvel
