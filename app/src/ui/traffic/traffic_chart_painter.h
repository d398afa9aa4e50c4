#pragma once

#include "ui/traffic/traffic_series.h"

#include <QColor>
#include <QFont>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

class AppLocalizations;

/// Draws the traffic chart: bit-rate gridlines with their labels, the time axis with clock labels
/// and the download and upload lines over the window ending now. It repaints only when the
/// series (by generation), the time, the window, the scale, a series colour, the text scale, the
/// UI scale or the language changes; the grid and label colours and the label font are taken as
/// they are at the next paint.
class TrafficChartPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(tarvel::TrafficSeries series READ series WRITE setSeries NOTIFY seriesChanged)
    /// The current time, in microseconds since the epoch (QML numbers hold them exactly).
    Q_PROPERTY(double nowMicros READ nowMicros WRITE setNowMicros NOTIFY nowMicrosChanged)
    Q_PROPERTY(int windowMinutes READ windowMinutes WRITE setWindowMinutes NOTIFY windowMinutesChanged)
    /// The history's scale in bytes per second (named apart from Item.scale, the visual zoom).
    Q_PROPERTY(double rateScale READ rateScale WRITE setRateScale NOTIFY rateScaleChanged)
    Q_PROPERTY(QColor downloadColor READ downloadColor WRITE setDownloadColor NOTIFY downloadColorChanged)
    Q_PROPERTY(QColor uploadColor READ uploadColor WRITE setUploadColor NOTIFY uploadColorChanged)
    Q_PROPERTY(QColor gridColor READ gridColor WRITE setGridColor NOTIFY gridColorChanged)
    Q_PROPERTY(QColor labelColor READ labelColor WRITE setLabelColor NOTIFY labelColorChanged)
    /// The labels' size and weight, at their final size (drawn in the bundled family).
    Q_PROPERTY(QFont labelFont READ labelFont WRITE setLabelFont NOTIFY labelFontChanged)
    /// The catalogue's language code ("en", "ru").
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(qreal textScale READ textScale WRITE setTextScale NOTIFY textScaleChanged)
    Q_PROPERTY(qreal uiScale READ uiScale WRITE setUiScale NOTIFY uiScaleChanged)

public:
    explicit TrafficChartPainter(QQuickItem* parent = nullptr);

    void paint(QPainter* painter) override;

    [[nodiscard]] const TrafficSeries& series() const { return m_series; }
    void setSeries(const TrafficSeries& series);
    [[nodiscard]] double nowMicros() const { return static_cast<double>(m_now.micros()); }
    void setNowMicros(double micros);
    [[nodiscard]] int windowMinutes() const { return m_windowMinutes; }
    void setWindowMinutes(int minutes);
    [[nodiscard]] double rateScale() const { return static_cast<double>(m_scale); }
    void setRateScale(double scale);
    [[nodiscard]] QColor downloadColor() const { return m_downloadColor; }
    void setDownloadColor(const QColor& color);
    [[nodiscard]] QColor uploadColor() const { return m_uploadColor; }
    void setUploadColor(const QColor& color);
    [[nodiscard]] QColor gridColor() const { return m_gridColor; }
    void setGridColor(const QColor& color);
    [[nodiscard]] QColor labelColor() const { return m_labelColor; }
    void setLabelColor(const QColor& color);
    [[nodiscard]] QFont labelFont() const { return m_labelFont; }
    void setLabelFont(const QFont& font);
    [[nodiscard]] QString language() const;
    void setLanguage(const QString& language);
    [[nodiscard]] qreal textScale() const { return m_textScale; }
    void setTextScale(qreal scale);
    [[nodiscard]] qreal uiScale() const { return m_uiScale; }
    void setUiScale(qreal scale);

signals:
    void seriesChanged();
    void nowMicrosChanged();
    void windowMinutesChanged();
    void rateScaleChanged();
    void downloadColorChanged();
    void uploadColorChanged();
    void gridColorChanged();
    void labelColorChanged();
    void labelFontChanged();
    void languageChanged();
    void textScaleChanged();
    void uiScaleChanged();

private:
    void drawSeries(QPainter& painter, const QRectF& plot, Timestamp start, double topValue, bool download) const;

    TrafficSeries m_series;
    Timestamp m_now;
    int m_windowMinutes = 10;
    qint64 m_scale = TrafficHistoryState::kMinScale;
    QColor m_downloadColor;
    QColor m_uploadColor;
    QColor m_gridColor;
    QColor m_labelColor;
    QFont m_labelFont;
    const AppLocalizations* m_catalogue;
    qreal m_textScale = 1;
    qreal m_uiScale = 1;
};

} // namespace tarvel
