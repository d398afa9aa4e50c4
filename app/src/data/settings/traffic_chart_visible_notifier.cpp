/*
 * Gives the chart's visibility at once as false, then corrects it from the store in a detached
 * task started from the event loop. A choice made through setVisible or toggle sets m_chosen,
 * after which a load result that arrives is dropped. Saves run detached too, so callers do not
 * wait for them.
 */
#include "data/settings/traffic_chart_visible_notifier.h"

#include "base/detached.h"
#include "base/stream.h"
#include "data/application/base_providers.h"

namespace tarvel {

namespace {

// Holds the store: the save may outlive the graph that started it.
QCoro::Task<void> saveVisible(std::shared_ptr<AppSettingsStore> store, bool visible) {
    auto saving = store->saveTrafficChartVisible(visible);
    co_await saving;
}

} // namespace

bool TrafficChartVisibleNotifier::build() {
    // The posted callback holds only a weak pointer, so waiting in the queue does not keep the
    // notifier alive; nothing is loaded if it is gone or unmounted by then.
    std::weak_ptr<TrafficChartVisibleNotifier> weak = sharedSelf<TrafficChartVisibleNotifier>();
    detail::postToEventLoop([weak] {
        if (auto self = weak.lock(); self && self->mounted()) {
            startDetached(self->loadStored(), QStringLiteral("traffic chart visibility load"));
        }
    });
    return false;
}

QCoro::Task<void> TrafficChartVisibleNotifier::loadStored() {
    // Keeps the notifier alive across the co_await, since its members are used afterwards.
    auto self = sharedSelf<TrafficChartVisibleNotifier>();
    bool stored = false;
    try {
        auto store = ref().read(appSettingsStoreProvider);
        auto loading = store->loadTrafficChartVisible();
        stored = co_await loading;
    } catch (...) {
        // An unreadable file: the chart stays hidden.
        co_return;
    }
    if (mounted() && !m_chosen) {
        setState(stored);
    }
}

void TrafficChartVisibleNotifier::setVisible(bool visible) {
    m_chosen = true;
    if (visible == state()) {
        return;
    }
    setState(visible);
    startDetached(saveVisible(ref().read(appSettingsStoreProvider), visible), QStringLiteral("traffic chart visibility save"));
}

void TrafficChartVisibleNotifier::toggle() {
    setVisible(!state());
}

const state::NotifierProvider<TrafficChartVisibleNotifier> trafficChartVisibleProvider{"trafficChartVisibleProvider"};

} // namespace tarvel
