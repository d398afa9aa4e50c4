#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

/// The colour class of a warning pill (QML: PillTone.Warning, PillTone.Danger).
class PillTone : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("PillTone holds an enum only")

public:
    enum Value { Warning, Danger };
    Q_ENUM(Value)
};

} // namespace tarvel
