#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

/// The colour maths of the theme for QML views (fractions kept until the result):
/// `Colors.over(Colors.alpha(accent, 0.24), Theme.surfaces.card)`.
class Colors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    /// `color` with its alpha replaced by `alpha`.
    Q_INVOKABLE QColor alpha(const QColor& color, double alpha) const;
    /// `foreground` composited over `background` (source-over).
    Q_INVOKABLE QColor over(const QColor& foreground, const QColor& background) const;
    /// Component-wise interpolation from `from` toward `to` by `t` (clamped to 0..1).
    Q_INVOKABLE QColor mix(const QColor& from, const QColor& to, double t) const;
};

} // namespace tarvel
