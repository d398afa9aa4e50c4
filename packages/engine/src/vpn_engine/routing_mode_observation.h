#pragma once

#include "vpn_engine/routing_mode.h"

#include <qcoro/qcorotask.h>

namespace tarvel {

/// An engine that can tell the running core's routing mode (asked after adopting a session).
class RoutingModeObservation {
  public:
    virtual ~RoutingModeObservation() = default;

    /// The running core's mode. Fails with "controller_unreachable" unless connected with a
    /// controller session, and with "config_invalid" when the core reports an unknown mode.
    virtual QCoro::Task<RoutingMode> currentRoutingMode() = 0;
};

} // namespace tarvel
