#pragma once

#include "base/clock.h"
#include "data/traffic/traffic_history_state.h"
#include "state/view_model.h"
#include "ui/traffic/traffic_series.h"

#include <QSet>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace tarvel {

/// What the traffic chart panel and its controls show: the visible samples thinned for drawing,
/// the time they end at, the window and the scale, plus the window menu's and the legend's texts.
/// While `ticking` (at least one of its panels is shown) a one-second ticker rebuilds the frame as long as the
/// session is connected, so the time axis moves without new samples.
class TrafficChartModel : public state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the screen's view model")

    Q_PROPERTY(tarvel::TrafficSeries series READ series NOTIFY frameChanged)
    Q_PROPERTY(double nowMicros READ nowMicros NOTIFY frameChanged)
    Q_PROPERTY(int windowMinutes READ windowMinutes NOTIFY frameChanged)
    Q_PROPERTY(double scale READ scale NOTIFY frameChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)
    Q_PROPERTY(bool ticking READ ticking NOTIFY tickingChanged)
    Q_PROPERTY(QString language READ language NOTIFY textsChanged)
    /// The current window as "10 min".
    Q_PROPERTY(QString windowLabel READ windowLabel NOTIFY textsChanged)
    /// The menu's entries in order: maps with "minutes" and "label".
    Q_PROPERTY(QVariantList windowOptions READ windowOptions NOTIFY textsChanged)
    Q_PROPERTY(QString uploadLabel READ uploadLabel NOTIFY textsChanged)
    Q_PROPERTY(QString downloadLabel READ downloadLabel NOTIFY textsChanged)

public:
    explicit TrafficChartModel(state::ProviderContainer& container, QObject* parent = nullptr,
                               Duration tick = std::chrono::seconds(1));
    ~TrafficChartModel() override;

    [[nodiscard]] const TrafficSeries& series() const { return m_series; }
    [[nodiscard]] double nowMicros() const { return static_cast<double>(m_now.micros()); }
    [[nodiscard]] int windowMinutes() const { return tarvel::windowMinutes(m_history.window); }
    [[nodiscard]] double scale() const { return static_cast<double>(m_history.scale); }
    [[nodiscard]] bool connected() const { return m_connected; }
    [[nodiscard]] bool ticking() const { return m_ticker != nullptr; }
    /// A panel drawing this model says whether it is shown. The home screen holds a wide and a
    /// narrow panel; the ticker runs while any of them is shown, so a hidden one never stops it.
    Q_INVOKABLE void setPanelShown(QObject* panel, bool shown);
    [[nodiscard]] QString language() const;
    [[nodiscard]] QString windowLabel() const;
    [[nodiscard]] QVariantList windowOptions() const;
    [[nodiscard]] QString uploadLabel() const;
    [[nodiscard]] QString downloadLabel() const;

    /// Switches to the window of 1, 5, 10 or 30 minutes (rescaled and saved); other values do nothing.
    Q_INVOKABLE void chooseWindow(int minutes);

signals:
    void frameChanged();
    void connectedChanged();
    void tickingChanged();
    void textsChanged();

private:
    void rebuild();
    void setTicking(bool ticking);

    std::shared_ptr<Clock> m_clock;
    QSet<QObject*> m_shownPanels;
    Duration m_tick;
    std::unique_ptr<TimerHandle> m_ticker;
    TrafficHistoryState m_history;
    TrafficSeries m_series;
    Timestamp m_now;
    bool m_connected = false;
};

} // namespace tarvel
