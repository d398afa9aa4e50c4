#pragma once

#include "service/helper_status.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace tarvel {

/// The Windows helper service that runs the core with its TUN adapter and replaces or rolls back
/// the core executable. There is none on macOS.
class HelperService {
public:
    virtual ~HelperService() = default;

    /// Never fails: any failure gives the not-installed status.
    virtual QCoro::Task<HelperStatus> status() = 0;
    /// Never fails: any failure gives false.
    virtual QCoro::Task<bool> health() = 0;
    /// Asks `health` until it is healthy, a bounded number of times; false when it never is.
    virtual QCoro::Task<bool> waitForHealth() = 0;
    /// Installs the service with the user's elevation consent.
    virtual QCoro::Task<void> install() = 0;
    virtual QCoro::Task<void> uninstall() = 0;
    /// Has the service install a core version; answers the new core's path.
    virtual QCoro::Task<QString> installCore(QString version) = 0;
    /// Has the service go back to its previous core; answers that core's path.
    virtual QCoro::Task<QString> rollbackCore() = 0;
};

} // namespace tarvel
