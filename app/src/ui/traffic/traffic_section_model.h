#pragma once

#include "state/view_model.h"
#include "ui/traffic/session_stats_model.h"
#include "ui/traffic/traffic_chart_model.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

/// The home screen's traffic area: whether the chart shows (connected and asked for), the
/// toggle's text, and the chart's and the statistics' own view models.
class TrafficSectionModel : public state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the screen's view model")

    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    /// Connected and the chart asked for.
    Q_PROPERTY(bool chartVisible READ chartVisible NOTIFY changed)
    Q_PROPERTY(QString toggleText READ toggleText NOTIFY changed)
    Q_PROPERTY(tarvel::TrafficChartModel* chart READ chart CONSTANT)
    Q_PROPERTY(tarvel::SessionStatsModel* stats READ stats CONSTANT)

public:
    explicit TrafficSectionModel(state::ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] bool connected() const { return m_connected; }
    [[nodiscard]] bool chartVisible() const { return m_connected && m_chartAsked; }
    [[nodiscard]] QString toggleText() const;
    [[nodiscard]] TrafficChartModel* chart() const { return m_chart; }
    [[nodiscard]] SessionStatsModel* stats() const { return m_stats; }

    /// Shows or hides the chart, and saves the choice.
    Q_INVOKABLE void toggleChart();

signals:
    void changed();

private:
    TrafficChartModel* m_chart;
    SessionStatsModel* m_stats;
    bool m_connected = false;
    bool m_chartAsked = false;
};

} // namespace tarvel
