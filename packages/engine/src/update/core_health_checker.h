#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace tarvel {

/// Tells whether a core executable starts and answers its controller.
class CoreHealthChecker {
public:
    virtual ~CoreHealthChecker() = default;

    /// True when the executable at `executablePath` starts and its controller answers.
    virtual QCoro::Task<bool> isHealthy(QString executablePath) = 0;
};

} // namespace tarvel
