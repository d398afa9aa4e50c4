#pragma once

#include "vpn_engine/releasable_traffic_block.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

namespace tarvel {

/// An optional hand-back step; an empty function means the host has nothing of that kind to give back.
using HostReleaseStep = std::function<QCoro::Task<void>()>;

/// Gives the host back what the session took: lifts a held traffic block with `reason`, then hands
/// back the system proxy, then the system resolver, whatever the order of the arguments. Each step runs
/// whatever the previous one did; a failure is logged and never passed on. The block (when given)
/// must outlive the call.
QCoro::Task<void> releaseHostState(ReleasableTrafficBlock* block, std::function<void(const QString&)> log,
                                   HostReleaseStep resolverRelease, HostReleaseStep proxyRelease, QString reason);

} // namespace tarvel
