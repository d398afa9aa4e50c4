/*
 * Combines the connection state and the saved chart choice into what the traffic area shows, and
 * creates the chart and statistics models as its own QObject children. One changed signal covers
 * every property that can vary, since the toggle's text and the chart's visibility depend on the
 * same inputs.
 */
#include "ui/traffic/traffic_section_model.h"

#include "data/session/connection_providers.h"
#include "data/settings/locale_notifier.h"
#include "data/notify/notification_localizations.h"
#include "data/settings/traffic_chart_visible_notifier.h"
#include "i18n/app_localizations.h"

namespace tarvel {

TrafficSectionModel::TrafficSectionModel(state::ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent), m_chart(new TrafficChartModel(container, this)),
      m_stats(new SessionStatsModel(container, this)) {
    watch(connectionStateProvider, [this](const state::AsyncValue<ConnectionUiState>& value) {
        const bool connected = value.value() && value.value()->state == EngineState::connected;
        if (connected != m_connected) {
            m_connected = connected;
            emit changed();
        }
    });
    watch(trafficChartVisibleProvider, [this](const bool& asked) {
        if (asked != m_chartAsked) {
            m_chartAsked = asked;
            emit changed();
        }
    });
    watch(localeProvider, [this](const auto&) { emit changed(); });
}

QString TrafficSectionModel::toggleText() const {
    const AppLocalizations& catalogue = notificationLocalizations(container());
    return chartVisible() ? catalogue.trafficHideChart() : catalogue.trafficShowChart();
}

void TrafficSectionModel::toggleChart() {
    // m_chartAsked is not set here; the new choice comes back through the watch on the same
    // provider, which then emits changed.
    container().notifier(trafficChartVisibleProvider)->toggle();
}

} // namespace tarvel
