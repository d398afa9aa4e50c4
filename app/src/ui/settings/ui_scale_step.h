#pragma once

#include "data/appearance/ui_scale_providers.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

/// The interface scale's step (its bounds are the scale provider's kUiScaleMin and kUiScaleMax).
inline constexpr double kUiScaleStep = 0.05;

/// The manual scale for a wanted value: the nearest multiple of the step (halves away from zero),
/// within the bounds.
[[nodiscard]] double snapUiScale(double wanted);
/// The scale as a whole percentage (halves away from zero) followed by "%".
[[nodiscard]] QString uiScalePercentText(double scale);

/// The logic of the scale stepper: given the manual scale (null when automatic), the scale in use
/// and the automatic label, what the label reads and which manual scale a step asks for.
class UiScaleStep : public QObject {
    Q_OBJECT
    QML_ELEMENT

    /// A number, or null/undefined while the scale is automatic.
    Q_PROPERTY(QVariant manual READ manual WRITE setManual NOTIFY changed)
    Q_PROPERTY(double inUse READ inUse WRITE setInUse NOTIFY changed)
    Q_PROPERTY(QString autoLabel READ autoLabel WRITE setAutoLabel NOTIFY changed)
    Q_PROPERTY(bool automatic READ automatic NOTIFY changed)
    /// The automatic label, " · " and the percentage while automatic; else the percentage.
    Q_PROPERTY(QString label READ label NOTIFY changed)

public:
    using QObject::QObject;

    [[nodiscard]] QVariant manual() const { return m_manual; }
    void setManual(const QVariant& manual);
    [[nodiscard]] double inUse() const { return m_inUse; }
    void setInUse(double inUse);
    [[nodiscard]] QString autoLabel() const { return m_autoLabel; }
    void setAutoLabel(const QString& label);
    [[nodiscard]] bool automatic() const;
    [[nodiscard]] QString label() const;

    /// The manual scale a press of a step button asks for: `direction` +1 or -1 steps from the
    /// current scale (the scale in use while automatic).
    Q_INVOKABLE double stepped(int direction) const;

signals:
    void changed();

private:
    [[nodiscard]] double current() const;

    QVariant m_manual;
    double m_inUse = 1.0;
    QString m_autoLabel;
};

} // namespace tarvel
