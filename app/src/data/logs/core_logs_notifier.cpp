/*
 * Collects the core's log lines in a pending batch and publishes each batch to the visible list
 * when a timer fires. Connection changes and filter changes drive the subscription: connecting or
 * choosing another level subscribes anew, and a disconnect stops everything and empties both
 * lists. The pending flag and the timer must change together, since the flag decides whether an
 * arriving line starts a new timer.
 */
#include "data/logs/core_logs_notifier.h"

#include "data/application/base_providers.h"
#include "data/session/connection_providers.h"
#include "data/session/engine_providers.h"
#include "data/settings/stored_settings.h"

#include <iterator>

namespace tarvel {

namespace {

// `off` has no counterpart in the core, so it gives no level, which resubscribe takes as the order
// not to listen.
std::optional<CoreLogLevel> coreLevelFor(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return CoreLogLevel::debug;
    case LogLevel::info:
        return CoreLogLevel::info;
    case LogLevel::warning:
        return CoreLogLevel::warning;
    case LogLevel::error:
        return CoreLogLevel::error;
    case LogLevel::off:
        break;
    }
    return std::nullopt;
}

LogLevel logLevelFor(CoreLogLevel level) {
    switch (level) {
    case CoreLogLevel::debug:
        return LogLevel::debug;
    case CoreLogLevel::info:
        return LogLevel::info;
    case CoreLogLevel::warning:
        return LogLevel::warning;
    case CoreLogLevel::error:
        return LogLevel::error;
    }
    return LogLevel::info;
}

// Entries are in order of arrival, so the surplus is cut from the front: of 2300 entries the first
// 300 go.
void keepNewest(std::vector<LogEntry>& entries) {
    if (entries.size() > CoreLogsNotifier::kCapacity) {
        entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(CoreLogsNotifier::kCapacity));
    }
}

} // namespace

CoreLogsNotifier::CoreLogsNotifier(Duration flushDelay) : m_flushDelay(flushDelay) {}

std::vector<LogEntry> CoreLogsNotifier::build() {
    m_clock = ref().read(wallClockProvider);
    // The callbacks hold the notifier weakly, so none of them keeps it alive, and those that can
    // run late also check that it is still mounted.
    std::weak_ptr<CoreLogsNotifier> weak = sharedSelf<CoreLogsNotifier>();
    ref().listen(isConnectedProvider, [weak](const std::optional<bool>&, const bool& connected) {
        auto self = weak.lock();
        if (!self || !self->mounted()) {
            return;
        }
        if (connected) {
            self->resubscribe();
            return;
        }
        // The stream and the timer are stopped before the lists are emptied, so no old batch can
        // be published after the end of the session.
        self->stop();
        self->m_pending.clear();
        if (!self->state().empty()) {
            self->setState({});
        }
    });
    ref().listen(logFilterLevelProvider, [weak](const auto&, const auto&) {
        if (auto self = weak.lock(); self && self->mounted()) {
            self->resubscribe();
        }
    });
    ref().onDispose([weak] {
        if (auto self = weak.lock()) {
            self->stop();
            self->m_pending.clear();
        }
    });
    // The listener above reacts to changes, so a session that is already connected at build time
    // has to be picked up here.
    if (ref().read(isConnectedProvider)) {
        resubscribe();
    }
    return {};
}

// Leaves the gathered lines in place; callers that end the log clear them themselves.
void CoreLogsNotifier::stop() {
    m_subscription.cancel();
    cancelFlush();
}

// The flag must fall with the timer: left raised, it would keep gather from ever starting another
// one, and lines would pile up unpublished.
void CoreLogsNotifier::cancelFlush() {
    m_flushTimer.reset();
    m_flushPending = false;
}

// Drops the old subscription first, so two streams never feed the log at once. Lines already
// gathered stay pending across a change of level.
void CoreLogsNotifier::resubscribe() {
    m_subscription.cancel();
    if (!ref().read(isConnectedProvider)) {
        return;
    }
    // Until the stored filter has loaded, or when it has no value, the level is `info`.
    const LogLevel filter = ref().read(logFilterLevelProvider).value().value_or(LogLevel::info);
    const auto level = coreLevelFor(filter);
    if (!level) {
        // At `off` nothing more arrives; what was gathered is still shown.
        cancelFlush();
        flush();
        return;
    }
    // The engine is taken as it stands and not awaited. If it is not ready, nothing is subscribed
    // until the next connection or filter change calls this again.
    const auto engine = ref().read(engineProvider).value();
    if (!engine || !*engine) {
        return;
    }
    std::weak_ptr<CoreLogsNotifier> weak = sharedSelf<CoreLogsNotifier>();
    m_subscription = (*engine)->logStream(*level).listen(
        [weak](const CoreLogEvent& event) {
            if (auto self = weak.lock(); self && self->mounted()) {
                self->gather(event);
            }
        },
        [](std::exception_ptr) {
            // A stream error does not end the subscription.
        });
}

void CoreLogsNotifier::gather(const CoreLogEvent& event) {
    // The time is that of arrival by the application's clock.
    m_pending.push_back(LogEntry{m_clock->now(), logLevelFor(event.level), event.payload, QStringLiteral("core"),
                                 std::nullopt, {}});
    // A burst longer than the log keeps only what a flush would keep.
    if (m_pending.size() > 2 * kCapacity) {
        // Trimming waits for twice the capacity, so a long burst pays for it rarely: the 4001st
        // line cuts the batch to 2000, and the next 2000 lines are appended without a cut.
        keepNewest(m_pending);
    }
    // Only the first line of a batch starts the timer. Later lines do not push it back, so a
    // steady stream is still published at every delay.
    if (!m_flushPending) {
        m_flushPending = true;
        std::weak_ptr<CoreLogsNotifier> weak = sharedSelf<CoreLogsNotifier>();
        // The fired timer's handle is only replaced by the next batch, never freed inside its own call.
        m_flushTimer = m_clock->singleShot(m_flushDelay, [weak] {
            if (auto self = weak.lock(); self && self->mounted()) {
                self->m_flushPending = false;
                self->flush();
            }
        });
    }
}

void CoreLogsNotifier::flush() {
    if (m_pending.empty()) {
        return;
    }
    // Works on a copy of the published list and sets it once, so watchers see the whole batch as
    // one change.
    auto entries = state();
    std::move(m_pending.begin(), m_pending.end(), std::back_inserter(entries));
    m_pending.clear();
    keepNewest(entries);
    setState(std::move(entries));
}

// The subscription stays open, so lines that arrive afterwards start filling the log again.
void CoreLogsNotifier::clear() {
    m_pending.clear();
    cancelFlush();
    setState({});
}

const state::NotifierProvider<CoreLogsNotifier> coreLogsProvider{"coreLogsProvider", state::Lifetime::autoDispose};

} // namespace tarvel
