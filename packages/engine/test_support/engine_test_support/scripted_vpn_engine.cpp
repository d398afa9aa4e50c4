#include "engine_test_support/scripted_vpn_engine.h"

#include "vpn_engine/engine_error_code.h"

#include <utility>

namespace tarvel::test {

struct ScriptedVpnEngine::Gates {
    std::set<QString> held;
    std::map<QString, int> waiting;
    StreamController<int> released;
};

namespace {

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Parameters, not captures: the frame keeps the gates alive while it waits.
QCoro::Task<void> waitWhileHeld(std::shared_ptr<ScriptedVpnEngine::Gates> gates, QString operation) {
    if (!gates->held.contains(operation)) {
        co_return;
    }
    ++gates->waiting[operation];
    while (gates->held.contains(operation)) {
        auto next = gates->released.stream().next();
        co_await next;
    }
    --gates->waiting[operation];
}

} // namespace

ScriptedVpnEngine::ScriptedVpnEngine() : m_gates(std::make_shared<Gates>()) {}

// Calls still held stay suspended for good rather than resume into a destroyed engine.
ScriptedVpnEngine::~ScriptedVpnEngine() = default;

void ScriptedVpnEngine::record(const QString& operation, QStringList arguments) {
    m_calls.push_back(Call{operation, std::move(arguments)});
}

void ScriptedVpnEngine::throwIfScripted(const QString& operation) {
    if (auto next = m_nextFailures.find(operation); next != m_nextFailures.end() && !next->second.empty()) {
        auto error = next->second.front();
        next->second.pop_front();
        std::rethrow_exception(error);
    }
    if (auto standing = m_standingFailures.find(operation); standing != m_standingFailures.end()) {
        std::rethrow_exception(standing->second);
    }
}

QCoro::Task<void> ScriptedVpnEngine::connect(QString configuration) {
    record(QStringLiteral("connect"), {configuration});
    const auto state = status().state;
    if (state == EngineState::connected || state == EngineState::connecting) {
        co_return;
    }
    publishStatus(EngineStatus{EngineState::connecting, std::nullopt});
    auto gate = waitWhileHeld(m_gates, QStringLiteral("connect"));
    co_await gate;
    std::exception_ptr failure;
    try {
        throwIfScripted(QStringLiteral("connect"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        publishStatus(EngineStatus{EngineState::connected, std::nullopt});
        co_return;
    }
    // As the engine interface's callers expect: the status carries the failure's code and the caller gets an
    // EngineException ("core_start_failed" for a failure without a code).
    std::optional<EngineException> engineFailure;
    try {
        std::rethrow_exception(failure);
    } catch (const EngineException& e) {
        engineFailure = e;
    } catch (...) {
    }
    publishStatus(EngineStatus{EngineState::error,
                               engineFailure ? engineFailure->code() : QString(EngineErrorCode::coreStartFailed)});
    if (engineFailure) {
        std::rethrow_exception(failure);
    }
    throw EngineException(EngineErrorCode::coreStartFailed);
}

QCoro::Task<void> ScriptedVpnEngine::disconnect() {
    record(QStringLiteral("disconnect"), {});
    auto gate = waitWhileHeld(m_gates, QStringLiteral("disconnect"));
    co_await gate;
    throwIfScripted(QStringLiteral("disconnect"));
    if (status().state != EngineState::disconnected || status().errorCode) {
        publishStatus(EngineStatus{EngineState::disconnected, std::nullopt});
    }
}

EngineStatus ScriptedVpnEngine::status() const {
    return m_status.latest().value_or(EngineStatus{});
}

Stream<EngineStatus> ScriptedVpnEngine::statusStream() const {
    return m_status.stream();
}

Stream<Traffic> ScriptedVpnEngine::trafficStream() const {
    return m_traffic.stream();
}

Stream<CoreLogEvent> ScriptedVpnEngine::logStream(CoreLogLevel level) {
    record(QStringLiteral("logStream"), {coreLogLevelName(level)});
    if (m_log) {
        m_log->close();
    }
    m_log = std::make_unique<StreamController<CoreLogEvent>>();
    return m_log->stream();
}

QCoro::Task<void> ScriptedVpnEngine::selectNode(QString group, QString node) {
    record(QStringLiteral("selectNode"), {group, node});
    auto gate = waitWhileHeld(m_gates, QStringLiteral("selectNode"));
    co_await gate;
    throwIfScripted(QStringLiteral("selectNode"));
    if (m_proxies) {
        for (auto& g : m_proxies->groups) {
            if (g.name == group) {
                g.now = node;
                break;
            }
        }
    }
}

QCoro::Task<std::optional<ConnectionsSnapshot>> ScriptedVpnEngine::connections() {
    record(QStringLiteral("connections"), {});
    auto gate = waitWhileHeld(m_gates, QStringLiteral("connections"));
    co_await gate;
    throwIfScripted(QStringLiteral("connections"));
    // QCoro moves from an lvalue given to co_return; answer a copy so the script stays.
    auto answer = m_connections;
    co_return answer;
}

QCoro::Task<void> ScriptedVpnEngine::setRoutingMode(RoutingMode mode, bool closeConnections) {
    record(QStringLiteral("setRoutingMode"), {routingModeName(mode), boolText(closeConnections)});
    auto gate = waitWhileHeld(m_gates, QStringLiteral("setRoutingMode"));
    co_await gate;
    throwIfScripted(QStringLiteral("setRoutingMode"));
    m_routingMode = mode;
}

QCoro::Task<std::optional<ProxyTopology>> ScriptedVpnEngine::proxies() {
    record(QStringLiteral("proxies"), {});
    auto gate = waitWhileHeld(m_gates, QStringLiteral("proxies"));
    co_await gate;
    throwIfScripted(QStringLiteral("proxies"));
    auto answer = m_proxies;
    co_return answer;
}

QCoro::Task<std::optional<std::int64_t>> ScriptedVpnEngine::testLatency(QString node) {
    record(QStringLiteral("testLatency"), {node});
    auto gate = waitWhileHeld(m_gates, QStringLiteral("testLatency"));
    co_await gate;
    throwIfScripted(QStringLiteral("testLatency"));
    auto it = m_latency.find(node);
    co_return it == m_latency.end() ? std::nullopt : it->second;
}

QCoro::Task<std::optional<DelayMap>> ScriptedVpnEngine::testGroupLatency(QString group) {
    record(QStringLiteral("testGroupLatency"), {group});
    auto gate = waitWhileHeld(m_gates, QStringLiteral("testGroupLatency"));
    co_await gate;
    throwIfScripted(QStringLiteral("testGroupLatency"));
    auto it = m_groupLatency.find(group);
    co_return it == m_groupLatency.end() ? std::nullopt : it->second;
}

QCoro::Task<void> ScriptedVpnEngine::dispose() {
    record(QStringLiteral("dispose"), {});
    auto gate = waitWhileHeld(m_gates, QStringLiteral("dispose"));
    co_await gate;
    throwIfScripted(QStringLiteral("dispose"));
    m_disposed = true;
    m_status.close();
    m_traffic.close();
    if (m_log) {
        m_log->close();
    }
}

bool ScriptedVpnEngine::trafficBlocked() const {
    return m_trafficBlocked;
}

QCoro::Task<void> ScriptedVpnEngine::releaseTrafficBlock(QString reason) {
    record(QStringLiteral("releaseTrafficBlock"), {reason});
    auto gate = waitWhileHeld(m_gates, QStringLiteral("releaseTrafficBlock"));
    co_await gate;
    throwIfScripted(QStringLiteral("releaseTrafficBlock"));
    m_trafficBlocked = false;
}

QCoro::Task<bool> ScriptedVpnEngine::adopt(std::optional<QString> sessionYaml) {
    record(QStringLiteral("adopt"), sessionYaml ? QStringList{*sessionYaml} : QStringList{});
    auto gate = waitWhileHeld(m_gates, QStringLiteral("adopt"));
    co_await gate;
    throwIfScripted(QStringLiteral("adopt"));
    if (m_adoptResult && status().state != EngineState::connected) {
        publishStatus(EngineStatus{EngineState::connected, std::nullopt});
    }
    co_return m_adoptResult;
}

QCoro::Task<RoutingMode> ScriptedVpnEngine::currentRoutingMode() {
    record(QStringLiteral("currentRoutingMode"), {});
    auto gate = waitWhileHeld(m_gates, QStringLiteral("currentRoutingMode"));
    co_await gate;
    throwIfScripted(QStringLiteral("currentRoutingMode"));
    co_return m_routingMode;
}

void ScriptedVpnEngine::publishStatus(EngineStatus status) {
    m_status.add(std::move(status));
}

void ScriptedVpnEngine::publishTraffic(Traffic traffic) {
    m_traffic.add(std::move(traffic));
}

void ScriptedVpnEngine::publishLog(CoreLogEvent event) {
    if (m_log) {
        m_log->add(std::move(event));
    }
}

void ScriptedVpnEngine::setProxies(std::optional<ProxyTopology> topology) {
    m_proxies = std::move(topology);
}

void ScriptedVpnEngine::setConnections(std::optional<ConnectionsSnapshot> snapshot) {
    m_connections = std::move(snapshot);
}

void ScriptedVpnEngine::setLatency(const QString& node, std::optional<std::int64_t> millis) {
    m_latency[node] = millis;
}

void ScriptedVpnEngine::setGroupLatency(const QString& group, std::optional<DelayMap> delays) {
    m_groupLatency[group] = std::move(delays);
}

void ScriptedVpnEngine::setCurrentRoutingMode(RoutingMode mode) {
    m_routingMode = mode;
}

void ScriptedVpnEngine::setAdoptResult(bool adopted) {
    m_adoptResult = adopted;
}

void ScriptedVpnEngine::setTrafficBlocked(bool blocked) {
    m_trafficBlocked = blocked;
}

void ScriptedVpnEngine::failAlways(const QString& operation, std::exception_ptr error) {
    m_standingFailures[operation] = std::move(error);
}

void ScriptedVpnEngine::failNext(const QString& operation, std::exception_ptr error) {
    m_nextFailures[operation].push_back(std::move(error));
}

void ScriptedVpnEngine::clearFailures(const QString& operation) {
    m_standingFailures.erase(operation);
    m_nextFailures.erase(operation);
}

void ScriptedVpnEngine::hold(const QString& operation) {
    m_gates->held.insert(operation);
}

void ScriptedVpnEngine::release(const QString& operation) {
    if (m_gates->held.erase(operation) > 0) {
        m_gates->released.add(0);
    }
}

int ScriptedVpnEngine::waiting(const QString& operation) const {
    auto it = m_gates->waiting.find(operation);
    return it == m_gates->waiting.end() ? 0 : it->second;
}

std::vector<ScriptedVpnEngine::Call> ScriptedVpnEngine::callsOf(const QString& operation) const {
    std::vector<Call> result;
    for (const auto& call : m_calls) {
        if (call.operation == operation) {
            result.push_back(call);
        }
    }
    return result;
}

int ScriptedVpnEngine::callCount(const QString& operation) const {
    return static_cast<int>(callsOf(operation).size());
}

QStringList ScriptedVpnEngine::callNames() const {
    QStringList names;
    for (const auto& call : m_calls) {
        names << call.operation;
    }
    return names;
}

} // namespace tarvel::test
