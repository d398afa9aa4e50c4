#pragma once

#include "base/stream.h"
#include "vpn_engine/adoptable_session.h"
#include "vpn_engine/engine_exception.h"
#include "vpn_engine/releasable_traffic_block.h"
#include "vpn_engine/routing_mode_observation.h"
#include "vpn_engine/vpn_engine.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace tarvel::test {

/// An engine for tests of the engine's callers: it answers what it is told to, publishes status,
/// traffic and log lines on demand, records every call, can fail any operation and can hold any
/// asynchronous operation open until it is released.
///
/// Operation names, as recorded and as used to script failures and holds: "connect",
/// "disconnect", "logStream", "selectNode", "connections", "setRoutingMode", "proxies",
/// "testLatency", "testGroupLatency", "dispose", "releaseTrafficBlock", "adopt",
/// "currentRoutingMode".
///
/// Besides answering, it keeps the effects the engine interface's callers see: connect moves the status through
/// connecting to connected (or error with the failure's code), disconnect to disconnected,
/// selectNode changes the scripted group's current member, setRoutingMode the current mode, and
/// a successful adopt reports connected.
class ScriptedVpnEngine final : public VpnEngine,
                                public ReleasableTrafficBlock,
                                public AdoptableSession,
                                public RoutingModeObservation {
  public:
    /// One recorded call: the operation and its arguments as text (booleans "true"/"false",
    /// modes and levels by name; an adopt without configuration has no argument).
    struct Call {
        QString operation;
        QStringList arguments;
        bool operator==(const Call&) const = default;
    };

    ScriptedVpnEngine();
    ~ScriptedVpnEngine() override;

    // --- VpnEngine
    QCoro::Task<void> connect(QString configuration) override;
    QCoro::Task<void> disconnect() override;
    [[nodiscard]] EngineStatus status() const override;
    [[nodiscard]] Stream<EngineStatus> statusStream() const override;
    [[nodiscard]] Stream<Traffic> trafficStream() const override;
    [[nodiscard]] Stream<CoreLogEvent> logStream(CoreLogLevel level) override;
    QCoro::Task<void> selectNode(QString group, QString node) override;
    QCoro::Task<std::optional<ConnectionsSnapshot>> connections() override;
    QCoro::Task<void> setRoutingMode(RoutingMode mode, bool closeConnections) override;
    QCoro::Task<std::optional<ProxyTopology>> proxies() override;
    QCoro::Task<std::optional<std::int64_t>> testLatency(QString node) override;
    QCoro::Task<std::optional<DelayMap>> testGroupLatency(QString group) override;
    QCoro::Task<void> dispose() override;

    // --- capabilities
    [[nodiscard]] bool trafficBlocked() const override;
    QCoro::Task<void> releaseTrafficBlock(QString reason) override;
    QCoro::Task<bool> adopt(std::optional<QString> sessionYaml) override;
    QCoro::Task<RoutingMode> currentRoutingMode() override;

    // --- publishing on demand
    void publishStatus(EngineStatus status);
    void publishTraffic(Traffic traffic);
    /// Adds a line to the log stream opened last (nothing when none is open).
    void publishLog(CoreLogEvent event);

    // --- answers
    void setProxies(std::optional<ProxyTopology> topology);
    void setConnections(std::optional<ConnectionsSnapshot> snapshot);
    /// The answer of `testLatency` for that node (none for nodes never set).
    void setLatency(const QString& node, std::optional<std::int64_t> millis);
    /// The answer of `testGroupLatency` for that group (none for groups never set).
    void setGroupLatency(const QString& group, std::optional<DelayMap> delays);
    void setCurrentRoutingMode(RoutingMode mode);
    /// What `adopt` answers (false at first).
    void setAdoptResult(bool adopted);
    void setTrafficBlocked(bool blocked);

    // --- failures
    /// Every later call of the operation fails with `error` (until `clearFailures`).
    void failAlways(const QString& operation, std::exception_ptr error);
    /// The next call of the operation fails with `error`; several queue up in order.
    void failNext(const QString& operation, std::exception_ptr error);
    void clearFailures(const QString& operation);
    template <typename E> void failAlways(const QString& operation, E error) {
        failAlways(operation, std::make_exception_ptr(std::move(error)));
    }
    template <typename E> void failNext(const QString& operation, E error) {
        failNext(operation, std::make_exception_ptr(std::move(error)));
    }

    // --- holds
    /// Calls of the operation made from now on wait (after being recorded) until `release`.
    void hold(const QString& operation);
    /// Lets every waiting call of the operation go on and stops holding it.
    void release(const QString& operation);
    /// How many calls of the operation are waiting on a hold.
    [[nodiscard]] int waiting(const QString& operation) const;
    void holdConnect() { hold(QStringLiteral("connect")); }
    void releaseConnect() { release(QStringLiteral("connect")); }

    // --- recorded calls
    [[nodiscard]] const std::vector<Call>& calls() const { return m_calls; }
    /// The calls of one operation, in order.
    [[nodiscard]] std::vector<Call> callsOf(const QString& operation) const;
    [[nodiscard]] int callCount(const QString& operation) const;
    /// The operation names of all calls, in order.
    [[nodiscard]] QStringList callNames() const;
    void clearCalls() { m_calls.clear(); }
    [[nodiscard]] bool disposed() const { return m_disposed; }

    struct Gates;

  private:
    void record(const QString& operation, QStringList arguments);
    /// Throws the failure scripted for the operation, if any.
    void throwIfScripted(const QString& operation);

    std::vector<Call> m_calls;
    StreamController<EngineStatus> m_status{EngineStatus{}};
    StreamController<Traffic> m_traffic;
    std::unique_ptr<StreamController<CoreLogEvent>> m_log;
    std::optional<ProxyTopology> m_proxies;
    std::optional<ConnectionsSnapshot> m_connections;
    std::map<QString, std::optional<std::int64_t>> m_latency;
    std::map<QString, std::optional<DelayMap>> m_groupLatency;
    RoutingMode m_routingMode = RoutingMode::rule;
    bool m_adoptResult = false;
    bool m_trafficBlocked = false;
    bool m_disposed = false;
    std::map<QString, std::exception_ptr> m_standingFailures;
    std::map<QString, std::deque<std::exception_ptr>> m_nextFailures;
    std::shared_ptr<Gates> m_gates;
};

} // namespace tarvel::test
