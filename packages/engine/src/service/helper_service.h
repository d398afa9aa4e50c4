#pragma once

#include "service/helper_status.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace tarvel {

/// The Windows helper service that runs the core with its TUN adapter and replaces or rolls back
/// the core executable. There is none on macOS: callers treat a missing service as not installed,
/// not healthy and without a core path.
class HelperService {
public:
    virtual ~HelperService() = default;

    /// Never fails: the not-installed status on any failure.
    virtual QCoro::Task<HelperStatus> status() = 0;
    /// Never fails: false on any failure.
    virtual QCoro::Task<bool> health() = 0;
    /// True at the first healthy answer; false after the last unhealthy one.
    virtual QCoro::Task<bool> waitForHealth() = 0;
    /// Installs the service with the user's elevation consent.
    virtual QCoro::Task<void> install() = 0;
    virtual QCoro::Task<void> uninstall() = 0;
    /// Installs that core version; gives the path of the core the service now runs.
    virtual QCoro::Task<QString> installCore(QString version) = 0;
    /// Rolls the core back; gives the path of the core the service now runs.
    virtual QCoro::Task<QString> rollbackCore() = 0;
};

} // namespace tarvel
