/*
 * Builds the chart's sample list from connection-state updates and keeps its axis scale in step. A
 * connected update with traffic appends a sample; a disconnect or an error empties the list but
 * keeps the window. The stored window is loaded on a later turn than the build, and a newly chosen
 * one is published first and saved afterwards.
 */
#include "data/traffic/traffic_history_notifier.h"

#include "base/detached.h"
#include "base/stream.h"
#include "data/application/base_providers.h"
#include "data/session/connection_providers.h"

namespace tarvel {

namespace {

// Holds the store: the save may outlive the graph that started it.
QCoro::Task<void> saveWindow(std::shared_ptr<AppSettingsStore> store, QString name) {
    auto saving = store->saveTrafficChartWindow(std::move(name));
    co_await saving;
}

} // namespace

TrafficHistoryState TrafficHistoryNotifier::build() {
    m_clock = ref().read(wallClockProvider);
    std::weak_ptr<TrafficHistoryNotifier> weak = sharedSelf<TrafficHistoryNotifier>();
    ref().listen(connectionStateProvider,
                 [weak](const std::optional<state::AsyncValue<ConnectionUiState>>&,
                        const state::AsyncValue<ConnectionUiState>& next) {
                     auto self = weak.lock();
                     // While loading or after a failure the last state still counts.
                     if (!self || !self->mounted() || !next.value()) {
                         return;
                     }
                     const ConnectionUiState& current = *next.value();
                     switch (current.state) {
                     // Connecting neither adds nor clears, so samples already held stay on the
                     // chart.
                     case EngineState::connecting:
                         break;
                     case EngineState::connected:
                         if (current.traffic) {
                             self->push(current.traffic->down, current.traffic->up);
                         }
                         break;
                     case EngineState::disconnected:
                     case EngineState::error:
                         self->clear();
                         break;
                     }
                 });
    // After the build has published its first state.
    detail::postToEventLoop([weak] {
        if (auto self = weak.lock(); self && self->mounted()) {
            startDetached(self->loadStoredWindow(), QStringLiteral("traffic chart window load"));
        }
    });
    return {};
}

QCoro::Task<void> TrafficHistoryNotifier::loadStoredWindow() {
    auto self = sharedSelf<TrafficHistoryNotifier>();
    std::optional<QString> stored;
    try {
        auto store = ref().read(appSettingsStoreProvider);
        auto loading = store->loadTrafficChartWindow();
        stored = co_await loading;
    } catch (...) {
        // An unreadable file: the default window stays.
        m_storedWindowRead = true;
        co_return;
    }
    m_storedWindowRead = true;
    // Checked after the await, because the notifier can end or the user can choose a window while
    // the file is being read.
    if (!mounted() || !stored || m_windowChosen) {
        co_return;
    }
    const auto window = trafficChartWindowFromName(*stored);
    // Read only after the load, so samples pushed in the meantime are kept.
    auto current = state();
    if (!window || *window == current.window) {
        co_return;
    }
    current.window = *window;
    current.scale = scaleForPeak(peakBpsFromSamples(current.visibleSamples(m_clock->now())));
    setState(std::move(current));
}

void TrafficHistoryNotifier::push(std::int64_t downBps, std::int64_t upBps) {
    auto next = state();
    next.samples.append(TrafficSample{m_clock->now(), downBps, upBps});
    // At 1801 samples the oldest one goes, leaving 1800.
    if (next.samples.size() > TrafficHistoryState::kMaxSamples) {
        next.samples.remove(0, next.samples.size() - TrafficHistoryState::kMaxSamples);
    }
    // The scale only rises here: from 4096 a rate of 5000 lifts it to 16384, and a following 300
    // leaves it there until the window changes or the session ends.
    next.scale = std::max(next.scale, scaleForPeak(std::max(downBps, upBps)));
    setState(std::move(next));
}

void TrafficHistoryNotifier::clear() {
    auto current = state();
    // Already empty at the lowest scale, so a repeated disconnected update publishes nothing.
    if (current.samples.isEmpty() && current.scale == TrafficHistoryState::kMinScale) {
        return;
    }
    setState(TrafficHistoryState{{}, current.window, TrafficHistoryState::kMinScale});
}

void TrafficHistoryNotifier::setWindow(TrafficChartWindow window) {
    // Set before the comparison: choosing the window already shown also counts as a choice and
    // keeps a stored one from replacing it.
    m_windowChosen = true;
    auto next = state();
    if (window == next.window) {
        return;
    }
    next.window = window;
    // Unlike a push, this can lower the scale: if the samples in the new window peak at 900, an
    // axis at 16384 drops to 1024.
    next.scale = scaleForPeak(peakBpsFromSamples(next.visibleSamples(m_clock->now())));
    setState(std::move(next));
    startDetached(saveWindow(ref().read(appSettingsStoreProvider), trafficChartWindowName(window)),
                  QStringLiteral("traffic chart window save"));
}

const state::NotifierProvider<TrafficHistoryNotifier> trafficHistoryProvider{"trafficHistoryProvider"};

} // namespace tarvel
