#pragma once

#include "core_config.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvel::standin {

/// The outcome of one scripted delay test.
struct DelayOutcome {
    enum class Kind { value, timeout, error };
    Kind kind = Kind::value;
    int delayMs = 0;
    int waitMs = 0; // how long the test takes before it answers
};

/// Where one flow goes: the chain from the node used out to the outermost group, and the rule.
struct Route {
    std::vector<std::string> chains;
    std::string rule;
    std::string rulePayload;
    [[nodiscard]] bool rejected() const {
        return !chains.empty() && (chains.front() == "REJECT" || chains.front() == "REJECT-DROP");
    }
};

/// One flow relayed through the mixed port, as "/connections" lists it.
struct FlowRecord {
    std::string id;
    std::string network = "tcp";
    std::string kind; // "HTTPS" for CONNECT, "Socks5"
    std::string sourceIp;
    std::uint16_t sourcePort = 0;
    std::string host;
    std::string destinationIp;
    std::uint16_t destinationPort = 0;
    std::int64_t upload = 0;
    std::int64_t download = 0;
    std::string start; // ISO-8601
    Route route;
};

/// The core's running state: the loaded configuration, the choices of its groups, scripted
/// delays, the flows it relays and its byte counters.
class CoreRuntime : public QObject {
    Q_OBJECT
public:
    explicit CoreRuntime(CoreConfig config, QObject* parent = nullptr);

    [[nodiscard]] const CoreConfig& config() const { return m_config; }
    /// Replaces the whole configuration; choices carry over by name unless the new one says
    /// "store-selected" false.
    void reload(CoreConfig next);

    [[nodiscard]] const std::string& mode() const { return m_config.mode; }
    void setMode(const std::string& mode) { m_config.mode = mode; }
    void setTunEnabled(bool enabled) { m_config.tun["enable"] = enabled; }
    void setLogLevel(const std::string& level) { m_config.logLevel = level; }

    /// The current member of a group, none for groups without one (load-balance, relay).
    [[nodiscard]] std::optional<std::string> now(const GroupDef& group) const;
    /// PUT "/proxies/<group>": answers an HTTP status (204 on success) and a message.
    std::pair<int, std::string> select(const std::string& group, const std::string& member);

    [[nodiscard]] bool knows(const std::string& name) const;
    [[nodiscard]] DelayOutcome delayOf(const std::string& name, int depth = 0) const;
    void recordHistory(const std::string& name, std::optional<int> delayMs);
    /// Scripts: {"nodes": {name: ms | "timeout" | "error" | {"delay": .., "waitMs": ..} | null},
    /// "groups": {name: "timeout" | "error" | {"result": .., "waitMs": ..} | null}, "reset": bool}.
    void scriptDelays(const Json& script);
    [[nodiscard]] std::optional<DelayOutcome> groupScript(const std::string& name) const;

    [[nodiscard]] Json proxiesJson() const;
    [[nodiscard]] Json providersJson() const;
    [[nodiscard]] Json rulesJson() const;
    [[nodiscard]] Json configsJson(int mixedPortBound) const;

    [[nodiscard]] Route route(const std::string& host, const QHostAddress& ip, std::uint16_t port,
                              const QHostAddress& source) const;

    void addFlow(FlowRecord flow) { m_flows.push_back(std::move(flow)); }
    void countFlow(const std::string& id, std::int64_t up, std::int64_t down);
    void removeFlow(const std::string& id);
    void scriptConnections(const Json& connections, bool replace);
    void clearScriptedConnections() { m_scriptedConnections.clear(); }
    [[nodiscard]] Json connectionsJson() const;
    [[nodiscard]] std::size_t flowCount() const { return m_flows.size(); }

    void addTraffic(std::int64_t up, std::int64_t down) {
        m_upTotal += up;
        m_downTotal += down;
    }
    [[nodiscard]] std::int64_t upTotal() const { return m_upTotal; }
    [[nodiscard]] std::int64_t downTotal() const { return m_downTotal; }

    /// A line of the core's own log, dropped below the configured level.
    void log(const QString& level, const QString& payload);
    [[nodiscard]] static int levelRank(const QString& level);

signals:
    void logLine(const QString& type, const QString& payload);

private:
    [[nodiscard]] std::vector<std::string> chainOf(const std::string& target, int depth = 0) const;
    [[nodiscard]] Json nodeJson(const std::string& name, const std::string& coreType, bool udp) const;
    [[nodiscard]] Json historyJson(const std::string& name) const;

    CoreConfig m_config;
    std::map<std::string, std::string> m_selected; // explicit choices of selectors
    std::map<std::string, std::string> m_fixed;    // pinned members of url-test / fallback
    std::map<std::string, DelayOutcome> m_nodeScripts;
    std::map<std::string, DelayOutcome> m_groupScripts;
    std::map<std::string, std::deque<std::pair<std::string, int>>> m_history;
    std::vector<FlowRecord> m_flows; // in start order
    Json m_scriptedConnections = Json::array();
    std::int64_t m_upTotal = 0;
    std::int64_t m_downTotal = 0;
};

/// Current UTC time as ISO-8601 with milliseconds.
std::string isoNow();

} // namespace tarvel::standin
