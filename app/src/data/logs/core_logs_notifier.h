#pragma once

#include "base/clock.h"
#include "base/stream.h"
#include "data/logs/log_entry.h"
#include "state/notifier.h"
#include "vpn_engine/core_log_event.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

namespace tarvel {

/// The core's live log while a session is connected, at the level of the log view's filter
/// (nothing is collected at `off`). Lines are gathered for `flushDelay` and published together, so
/// a burst of core lines updates the view once. The last 2000 entries, newest last; emptied when
/// the session ends; never written to the event log.
class CoreLogsNotifier final : public state::Notifier<std::vector<LogEntry>> {
public:
    static constexpr std::size_t kCapacity = 2000;

    explicit CoreLogsNotifier(Duration flushDelay = std::chrono::milliseconds(200));

    std::vector<LogEntry> build() override;

    /// Drops the gathered lines and empties the log (nothing on disk is touched).
    void clear();

private:
    void resubscribe();
    void stop();
    void cancelFlush();
    void gather(const CoreLogEvent& event);
    void flush();

    Duration m_flushDelay;
    std::shared_ptr<Clock> m_clock;
    Subscription m_subscription;
    std::unique_ptr<TimerHandle> m_flushTimer;
    bool m_flushPending = false;
    std::vector<LogEntry> m_pending;
};

/// The core log; built while a view watches it.
extern const state::NotifierProvider<CoreLogsNotifier> coreLogsProvider;

} // namespace tarvel
