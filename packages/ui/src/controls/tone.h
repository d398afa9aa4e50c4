#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

/// The colour class of a status, a pill or a badge (QML: Tone.Warning); the theme gives each its
/// colours (`Theme.tones`).
class Tone : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Tone holds an enum only")

public:
    enum Value { Idle, Connecting, Ok, Unverified, Warning, Error };
    Q_ENUM(Value)
};

} // namespace tarvel
