#pragma once

#include "base/config_document.h"
#include "base/stream.h"
#include "vpn_engine/connections_snapshot.h"
#include "vpn_engine/core_log_event.h"
#include "vpn_engine/core_log_level.h"
#include "vpn_engine/engine_status.h"
#include "vpn_engine/proxy_topology.h"
#include "vpn_engine/routing_mode.h"
#include "vpn_engine/traffic.h"

#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tarvel {

/// Member name to delay in milliseconds, as a group delay test answers it.
using DelayMap = std::map<QString, std::int64_t>;

/// What runs the proxy core for the application; one implementation per host. Getters and stream
/// operations answer at once, the others complete when done. Calls that need the controller fail
/// with `EngineErrorCode::controllerUnreachable` while no session holds one.
///
/// Some engines also offer `ReleasableTrafficBlock`, `AdoptableSession`, `RoutingModeObservation`,
/// `RemovableHelper`, `HelperServiceCore` or `SessionNotice`; callers test for them (dynamic_cast)
/// before use, never for a concrete engine.
class VpnEngine {
  public:
    virtual ~VpnEngine() = default;

    /// Brings a session up with the session's core configuration (YAML or JSON text). Does
    /// nothing while already connected or connecting. On failure the status becomes `error` with
    /// the failure's code and the failure is rethrown as an `EngineException`.
    virtual QCoro::Task<void> connect(QString configuration) = 0;
    /// `connect` with the configuration already read (on a worker, by the caller that checked it),
    /// so an engine that builds from the parsed form does not parse the text again.
    virtual QCoro::Task<void> connectParsed(ConfigDocument configuration) { return connect(configuration.text()); }
    /// Ends the session; afterwards the status is `disconnected`. Never fails.
    virtual QCoro::Task<void> disconnect() = 0;

    /// The latest status; `disconnected` before the first session.
    [[nodiscard]] virtual EngineStatus status() const = 0;
    /// Every status change, in order.
    [[nodiscard]] virtual Stream<EngineStatus> statusStream() const = 0;
    /// The core's traffic frames while a session runs.
    [[nodiscard]] virtual Stream<Traffic> trafficStream() const = 0;
    /// The core's live log at that level; an empty stream while no session holds a controller.
    /// Opening it again replaces the previous log stream.
    [[nodiscard]] virtual Stream<CoreLogEvent> logStream(CoreLogLevel level) = 0;

    /// Makes the node the choice of the selector group, then closes every open connection so that
    /// traffic moves at once. Fails with "config_invalid" when the core refuses the choice.
    virtual QCoro::Task<void> selectNode(QString group, QString node) = 0;
    /// The core's open connections; none without a session or on any failure.
    virtual QCoro::Task<std::optional<ConnectionsSnapshot>> connections() = 0;
    /// Switches the core's mode; closes every open connection afterwards only when asked to.
    /// Fails as `selectNode` does.
    virtual QCoro::Task<void> setRoutingMode(RoutingMode mode, bool closeConnections) = 0;
    /// The core's groups and nodes; none without a session or on any failure.
    virtual QCoro::Task<std::optional<ProxyTopology>> proxies() = 0;
    /// One delay test of a node or group through the core; none when the core answers other than
    /// 200 or without a delay. A failure to reach the controller is passed on.
    virtual QCoro::Task<std::optional<std::int64_t>> testLatency(QString node) = 0;
    /// A delay test of all members of a group at once; an empty map when the core's group test
    /// timed out, none on any other unexpected answer. A failure to reach the controller is passed on.
    virtual QCoro::Task<std::optional<DelayMap>> testGroupLatency(QString group) = 0;

    /// Releases the engine for good: streams are closed and owned objects disposed.
    virtual QCoro::Task<void> dispose() = 0;
};

} // namespace tarvel
