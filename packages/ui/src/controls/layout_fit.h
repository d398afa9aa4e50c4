#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

/// The scale that fits a text needing `needed` into `available`: 1 when it fits or either width is
/// not a positive finite number; otherwise available / needed x 0.98, never below `minimum`.
[[nodiscard]] double fittedTitleScale(double available, double minimum, double needed);

/// Layout helpers of the shared controls for QML.
class LayoutFit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE double fittedTitleScale(double available, double minimum, double needed) const {
        return tarvel::fittedTitleScale(available, minimum, needed);
    }
};

} // namespace tarvel
