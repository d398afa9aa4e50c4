/*
 * Keeps the newest entries in memory as notifier state and mirrors additions and clears to an
 * optional file sink. Both update the state first and then start the sink's task detached, so the
 * visible log does not wait for the disk. Hydrating changes the state alone, and the sink is not
 * told.
 */
#include "data/logs/log_notifier.h"

#include "base/detached.h"
#include "data/logs/event_log_sink_provider.h"

#include <utility>

namespace tarvel {

namespace {

// Drops from the front, the oldest end: of 503 entries the first 3 go.
void keepNewest(std::vector<LogEntry>& entries) {
    if (entries.size() > LogNotifier::kCapacity) {
        entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(LogNotifier::kCapacity));
    }
}

} // namespace

const state::NotifierProvider<LogNotifier> logStoreProvider{"logStoreProvider"};

LogNotifier::LogNotifier(std::shared_ptr<Clock> clock) : m_clock(std::move(clock)) {}

std::vector<LogEntry> LogNotifier::build() {
    return {};
}

std::shared_ptr<EventLogSink> LogNotifier::sink() const {
    return ref().read(eventLogSinkProvider);
}

void LogNotifier::add(LogLevel level, QString message, std::optional<QString> category,
                      std::optional<QString> eventCode, LogEventParams eventParams) {
    if (level == LogLevel::off || !mounted()) {
        return;
    }
    LogEntry entry{m_clock->now(), level, std::move(message), std::move(category), std::move(eventCode),
                   std::move(eventParams)};
    auto entries = state();
    // Copied, because the same entry is moved into the sink below.
    entries.push_back(entry);
    keepNewest(entries);
    setState(std::move(entries));
    if (auto file = sink()) {
        startDetached(file->append(std::move(entry)), QStringLiteral("event log append"));
    }
}

void LogNotifier::hydrate(std::vector<LogEntry> older) {
    if (older.empty() || !mounted()) {
        return;
    }
    auto current = state();
    // History goes in front, so trimming costs history first: 500 older and 20 current entries
    // keep the last 480 older ones.
    older.insert(older.end(), std::make_move_iterator(current.begin()), std::make_move_iterator(current.end()));
    keepNewest(older);
    setState(std::move(older));
}

void LogNotifier::clear() {
    if (!mounted()) {
        return;
    }
    setState({});
    if (auto file = sink()) {
        startDetached(file->clear(), QStringLiteral("event log clear"));
    }
}

} // namespace tarvel
