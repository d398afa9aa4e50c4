#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace tarvel {

/// An engine that can hold all traffic blocked fail-closed and hand the network back on request.
class ReleasableTrafficBlock {
  public:
    virtual ~ReleasableTrafficBlock() = default;

    /// True while a fail-closed block holds all traffic.
    [[nodiscard]] virtual bool trafficBlocked() const = 0;
    /// Lifts the block and hands the network back; the reason is logged. Never fails.
    virtual QCoro::Task<void> releaseTrafficBlock(QString reason) = 0;
};

} // namespace tarvel
