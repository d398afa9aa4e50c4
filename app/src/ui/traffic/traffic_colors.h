/*
 * Gives QML the two series colours as bindable properties that follow the theme.
 */
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace tarvel {

class Theme;

/// The chart's series colours in the theme in force, for QML: `TrafficColors.download`.
class TrafficColors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QColor download READ download NOTIFY changed)
    Q_PROPERTY(QColor upload READ upload NOTIFY changed)

public:
    explicit TrafficColors(Theme* theme, QObject* parent = nullptr);
    // Called by the QML engine to make its singleton instance, which the engine then owns.
    static TrafficColors* create(QQmlEngine* engine, QJSEngine* js);

    [[nodiscard]] QColor download() const;
    [[nodiscard]] QColor upload() const;

signals:
    void changed();

private:
    // Not owned; the pointer clears itself when the theme is destroyed.
    QPointer<Theme> m_theme;
};

} // namespace tarvel
