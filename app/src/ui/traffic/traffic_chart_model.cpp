/*
 * Turns the clock, the connection state, the traffic history and the locale into a frame that a
 * chart can bind to. The watches keep local copies, and rebuild() combines clock and history into
 * a thinned series announced by frameChanged. Between history updates a ticker, held while some
 * panel is shown, calls the same rebuild(). Texts are looked up on each read, so textsChanged only
 * tells bindings to ask again.
 */
#include "ui/traffic/traffic_chart_model.h"

#include "data/application/base_providers.h"
#include "data/session/connection_providers.h"
#include "data/settings/locale_notifier.h"
#include "data/notify/notification_localizations.h"
#include "data/traffic/traffic_history_notifier.h"
#include "i18n/app_localizations.h"

namespace tarvel {

namespace {

constexpr TrafficChartWindow kWindows[] = {TrafficChartWindow::m1, TrafficChartWindow::m5, TrafficChartWindow::m10,
                                           TrafficChartWindow::m30};

} // namespace

TrafficChartModel::TrafficChartModel(state::ProviderContainer& container, QObject* parent, Duration tick)
    : ViewModel(container, parent), m_tick(tick) {
    watch(wallClockProvider, [this](const std::shared_ptr<Clock>& clock) {
        m_clock = clock;
        rebuild();
    });
    watch(connectionStateProvider, [this](const state::AsyncValue<ConnectionUiState>& value) {
        const bool connected = value.value() && value.value()->state == EngineState::connected;
        if (connected != m_connected) {
            m_connected = connected;
            emit connectedChanged();
        }
    });
    watch(trafficHistoryProvider, [this](const TrafficHistoryState& history) {
        const bool windowChanged = history.window != m_history.window;
        // Stored before rebuild(), which takes the samples from m_history; the window and the
        // scale are read from it too.
        m_history = history;
        rebuild();
        if (windowChanged) {
            emit textsChanged();
        }
    });
    watch(localeProvider, [this](const auto&) { emit textsChanged(); });
}

TrafficChartModel::~TrafficChartModel() = default;

void TrafficChartModel::rebuild() {
    if (!m_clock) {
        return;
    }
    // One clock reading serves both the sample filter and nowMicros(), so the series and the time
    // axis refer to the same instant.
    m_now = m_clock->now();
    m_series = TrafficSeries(downsampleTrafficSamples(m_history.visibleSamples(m_now)), m_series.generation() + 1);
    emit frameChanged();
}

void TrafficChartModel::setPanelShown(QObject* panel, bool shown) {
    if (!panel) {
        return;
    }
    if (shown && !m_shownPanels.contains(panel)) {
        m_shownPanels.insert(panel);
        // A panel that goes without saying so stops holding the ticker.
        connect(panel, &QObject::destroyed, this, [this, panel] { setPanelShown(panel, false); });
    } else if (!shown && m_shownPanels.remove(panel)) {
        // Without this, each further show after a hide would add another destroyed connection for
        // the same panel.
        disconnect(panel, &QObject::destroyed, this, nullptr);
    }
    // With two panels shown, hiding one leaves one in the set and the ticker goes on; hiding the
    // second empties the set and stops it.
    setTicking(!m_shownPanels.isEmpty());
}

void TrafficChartModel::setTicking(bool ticking) {
    if (ticking == this->ticking()) {
        return;
    }
    if (ticking && m_clock) {
        m_ticker = m_clock->periodic(m_tick, [this] {
            // Ticks while disconnected are ignored, so the time axis stands still unless a clock
            // or history update rebuilds the frame.
            if (m_connected) {
                rebuild();
            }
        });
    } else {
        m_ticker.reset();
    }
    emit tickingChanged();
}

QString TrafficChartModel::language() const {
    return notificationLocalizations(container()).localeName();
}

QString TrafficChartModel::windowLabel() const {
    return notificationLocalizations(container()).trafficChartWindowMinutes(windowMinutes());
}

QVariantList TrafficChartModel::windowOptions() const {
    const AppLocalizations& catalogue = notificationLocalizations(container());
    QVariantList options;
    for (TrafficChartWindow window : kWindows) {
        const int minutes = tarvel::windowMinutes(window);
        options.append(QVariantMap{{QStringLiteral("minutes"), minutes},
                                   {QStringLiteral("label"), catalogue.trafficChartWindowMinutes(minutes)}});
    }
    return options;
}

QString TrafficChartModel::uploadLabel() const {
    return notificationLocalizations(container()).trafficUpload();
}

QString TrafficChartModel::downloadLabel() const {
    return notificationLocalizations(container()).trafficDownload();
}

void TrafficChartModel::chooseWindow(int minutes) {
    for (TrafficChartWindow window : kWindows) {
        // The qualifier is needed because the member windowMinutes() hides the free function. A
        // match leaves m_history alone; the new window arrives through the history watch.
        if (tarvel::windowMinutes(window) == minutes) {
            container().notifier(trafficHistoryProvider)->setWindow(window);
            return;
        }
    }
}

} // namespace tarvel
