#pragma once

#include "state/notifier.h"

#include <qcoro/qcorotask.h>

namespace tarvel {

/// Whether the home screen shows the traffic chart: hidden until the stored choice arrives (a
/// JSON boolean; anything else reads as hidden); changes are saved without waiting.
class TrafficChartVisibleNotifier final : public state::Notifier<bool> {
public:
    bool build() override;

    void setVisible(bool visible);
    void toggle();

private:
    QCoro::Task<void> loadStored();

    // Set by the user's first choice: a stored value that arrives later does not undo it.
    bool m_chosen = false;
};

extern const state::NotifierProvider<TrafficChartVisibleNotifier> trafficChartVisibleProvider;

} // namespace tarvel
