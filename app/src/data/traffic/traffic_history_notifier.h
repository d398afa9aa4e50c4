#pragma once

#include "base/clock.h"
#include "data/traffic/traffic_history_state.h"
#include "state/notifier.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace tarvel {

/// The traffic of the current session for the home screen's chart: one sample per change of the
/// connection state while connected (the last 1800), emptied when the session ends. Nothing of it
/// is stored; only the chosen window is, read once after the build and saved without waiting.
class TrafficHistoryNotifier final : public state::Notifier<TrafficHistoryState> {
public:
    TrafficHistoryState build() override;

    /// Shows another window, rescaled to the peak visible in it now.
    void setWindow(TrafficChartWindow window);

    /// Whether the stored window has been read (whatever it held): a later change of the file is
    /// not seen.
    [[nodiscard]] bool storedWindowRead() const { return m_storedWindowRead; }

private:
    void push(std::int64_t downBps, std::int64_t upBps);
    void clear();
    QCoro::Task<void> loadStoredWindow();

    std::shared_ptr<Clock> m_clock;
    bool m_storedWindowRead = false;
    // Set by the user's first choice of window: a stored one that arrives later does not undo it.
    bool m_windowChosen = false;
};

extern const state::NotifierProvider<TrafficHistoryNotifier> trafficHistoryProvider;

} // namespace tarvel
