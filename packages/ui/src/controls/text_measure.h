#pragma once

#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

/// The shared text measure for QML: widths over the bundled fonts, the same numbers the C++
/// layout helpers compute. `TextMeasure.width("1.5 MB", Theme.text.bodyMedium.font)`.
class TextMeasure : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    /// The width of `text` on one line in `font` (its family replaced by the bundled one).
    Q_INVOKABLE double width(const QString& text, const QFont& font) const;
    /// The bundled text font at a pixel size, weight and letter spacing.
    Q_INVOKABLE QFont font(double pixelSize, int weight = 400, double letterSpacing = 0) const;
};

} // namespace tarvel
