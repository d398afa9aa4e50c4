#pragma once

#include <qcoro/qcorotask.h>

namespace tarvel {

/// An engine whose core runs under a privileged helper that the engine installs itself (the macOS
/// daemon), and that the user can remove.
class RemovableHelper {
  public:
    virtual ~RemovableHelper() = default;

    /// Whether the helper is installed.
    virtual QCoro::Task<bool> helperInstalled() = 0;
    /// Tears the session down and removes the helper; the status ends `disconnected` whatever the
    /// removal answers, and its failure is passed on.
    virtual QCoro::Task<void> removeHelper() = 0;
};

} // namespace tarvel
