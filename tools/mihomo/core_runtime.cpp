#include "core_runtime.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace tarvel::standin {

namespace {

constexpr int kDefaultDelayMs = 100;
constexpr std::size_t kHistoryLength = 10;
constexpr int kMaxDepth = 32;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Glob with "*" (any run) and "?" (one character), letter case ignored.
bool globMatch(const std::string& pattern, const std::string& text) {
    std::size_t p = 0, t = 0, star = std::string::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || std::tolower(pattern[p]) == std::tolower(text[t]))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

std::optional<DelayOutcome> parseOutcome(const Json& value) {
    DelayOutcome out;
    Json result = value;
    if (value.is_object()) {
        if (value.contains("waitMs") && value["waitMs"].is_number()) {
            out.waitMs = std::max(0, value["waitMs"].get<int>());
        }
        result = value.contains("delay") ? value["delay"] : value.value("result", Json());
    }
    if (result.is_number()) {
        out.kind = DelayOutcome::Kind::value;
        out.delayMs = static_cast<int>(result.get<double>());
    } else if (result == "timeout") {
        out.kind = DelayOutcome::Kind::timeout;
    } else if (result == "error") {
        out.kind = DelayOutcome::Kind::error;
    } else if (value.is_object() && result.is_null()) {
        out.kind = DelayOutcome::Kind::value; // only a wait: the result is computed as usual
        out.delayMs = -1;
    } else {
        return std::nullopt;
    }
    return out;
}

} // namespace

std::string isoNow() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
}

CoreRuntime::CoreRuntime(CoreConfig config, QObject* parent) : QObject(parent), m_config(std::move(config)) {}

void CoreRuntime::reload(CoreConfig next) {
    std::map<std::string, std::string> selected;
    std::map<std::string, std::string> fixed;
    if (next.storeSelected) {
        for (const auto& group : next.groups) {
            // A selector keeps what it uses now, whether chosen or where it started.
            const GroupDef* old = m_config.group(group.name);
            const auto current = old && old->type == "select" ? now(*old) : std::nullopt;
            if (group.type == "select" && current && contains(group.members, *current)) {
                selected[group.name] = *current;
            }
            if (auto it = m_fixed.find(group.name); it != m_fixed.end() && contains(group.members, it->second)) {
                fixed[group.name] = it->second;
            }
        }
    }
    m_selected = std::move(selected);
    m_fixed = std::move(fixed);
    m_config = std::move(next);
}

std::optional<std::string> CoreRuntime::now(const GroupDef& group) const {
    if (group.type == "select") {
        if (auto it = m_selected.find(group.name); it != m_selected.end()) {
            return it->second;
        }
        if (group.emptyFallback && contains(group.members, *group.emptyFallback)) {
            return *group.emptyFallback;
        }
        return group.members.front();
    }
    if (group.type == "url-test" || group.type == "fallback") {
        if (auto it = m_fixed.find(group.name); it != m_fixed.end()) {
            return it->second;
        }
        std::optional<std::string> best;
        int bestDelay = 0;
        for (const auto& member : group.members) {
            const auto outcome = delayOf(member);
            if (outcome.kind != DelayOutcome::Kind::value) {
                continue;
            }
            if (group.type == "fallback") {
                return member;
            }
            if (!best || outcome.delayMs < bestDelay) {
                best = member;
                bestDelay = outcome.delayMs;
            }
        }
        return best ? *best : group.members.front();
    }
    return std::nullopt;
}

std::pair<int, std::string> CoreRuntime::select(const std::string& groupName, const std::string& member) {
    const GroupDef* group = m_config.group(groupName);
    if (!group) {
        if (knows(groupName)) {
            return {400, "Must be a Selector"};
        }
        return {404, "Resource not found"};
    }
    if (group->type != "select" && group->type != "url-test" && group->type != "fallback") {
        return {400, "Must be a Selector"};
    }
    if (!contains(group->members, member)) {
        return {400, "Selector update error: not found"};
    }
    if (group->type == "select") {
        m_selected[groupName] = member;
    } else {
        m_fixed[groupName] = member;
    }
    return {204, {}};
}

bool CoreRuntime::knows(const std::string& name) const {
    return isBuiltIn(name) || m_config.proxy(name) || m_config.group(name) || m_config.providerProxy(name);
}

DelayOutcome CoreRuntime::delayOf(const std::string& name, int depth) const {
    if (auto it = m_nodeScripts.find(name); it != m_nodeScripts.end() && it->second.delayMs >= 0) {
        return it->second;
    }
    DelayOutcome out;
    if (auto it = m_nodeScripts.find(name); it != m_nodeScripts.end()) {
        out.waitMs = it->second.waitMs;
    }
    if (const GroupDef* group = m_config.group(name); group && depth < kMaxDepth) {
        const auto current = now(*group);
        const auto inner = delayOf(current ? *current : group->members.front(), depth + 1);
        return DelayOutcome{inner.kind, inner.delayMs, std::max(inner.waitMs, out.waitMs)};
    }
    if (name == "REJECT" || name == "REJECT-DROP") {
        out.kind = DelayOutcome::Kind::error;
        return out;
    }
    out.delayMs = kDefaultDelayMs;
    return out;
}

void CoreRuntime::recordHistory(const std::string& name, std::optional<int> delayMs) {
    auto& history = m_history[name];
    history.emplace_back(isoNow(), delayMs.value_or(0));
    while (history.size() > kHistoryLength) {
        history.pop_front();
    }
}

void CoreRuntime::scriptDelays(const Json& script) {
    if (script.value("reset", false)) {
        m_nodeScripts.clear();
        m_groupScripts.clear();
    }
    auto apply = [](const Json& entries, std::map<std::string, DelayOutcome>& target) {
        if (!entries.is_object()) {
            return;
        }
        for (const auto& [name, value] : entries.items()) {
            if (value.is_null()) {
                target.erase(name);
            } else if (auto outcome = parseOutcome(value)) {
                target[name] = *outcome;
            } else {
                throw ConfigError("bad delay script for \"" + name + "\"");
            }
        }
    };
    apply(script.value("nodes", Json()), m_nodeScripts);
    apply(script.value("groups", Json()), m_groupScripts);
}

std::optional<DelayOutcome> CoreRuntime::groupScript(const std::string& name) const {
    if (auto it = m_groupScripts.find(name); it != m_groupScripts.end()) {
        return it->second;
    }
    return std::nullopt;
}

Json CoreRuntime::historyJson(const std::string& name) const {
    Json history = Json::array();
    if (auto it = m_history.find(name); it != m_history.end()) {
        for (const auto& [time, delay] : it->second) {
            history.push_back({{"time", time}, {"delay", delay}});
        }
    }
    return history;
}

Json CoreRuntime::nodeJson(const std::string& name, const std::string& coreType, bool udp) const {
    Json node = Json::object();
    node["name"] = name;
    node["type"] = coreType;
    node["udp"] = udp;
    node["alive"] = delayOf(name).kind == DelayOutcome::Kind::value;
    node["history"] = historyJson(name);
    return node;
}

Json CoreRuntime::proxiesJson() const {
    Json proxies = Json::object();
    for (const auto& builtIn : builtInProxies()) {
        proxies[builtIn.name] = nodeJson(builtIn.name, builtIn.coreType, true);
    }
    for (const auto& proxy : m_config.proxies) {
        proxies[proxy.name] = nodeJson(proxy.name, proxy.coreType, proxy.udp);
    }
    for (const auto& group : m_config.groups) {
        Json entry = nodeJson(group.name, group.coreType, true);
        if (const auto current = now(group)) {
            entry["now"] = *current;
        }
        entry["all"] = group.members;
        if (group.type == "url-test" || group.type == "fallback") {
            const auto it = m_fixed.find(group.name);
            entry["fixed"] = it == m_fixed.end() ? std::string() : it->second;
        }
        if (!group.url.empty()) {
            entry["testUrl"] = group.url;
        }
        entry["hidden"] = false;
        proxies[group.name] = std::move(entry);
    }
    return {{"proxies", proxies}};
}

Json CoreRuntime::providersJson() const {
    Json providers = Json::object();
    for (const auto& provider : m_config.providers) {
        Json list = Json::array();
        for (const auto& proxy : provider.proxies) {
            list.push_back(nodeJson(proxy.name, proxy.coreType, proxy.udp));
        }
        providers[provider.name] = {
            {"name", provider.name},
            {"type", "Proxy"},
            {"vehicleType", provider.type == "inline" ? "Inline" : provider.type == "http" ? "HTTP" : "File"},
            {"proxies", list},
        };
    }
    return {{"providers", providers}};
}

Json CoreRuntime::rulesJson() const {
    Json rules = Json::array();
    for (const auto& rule : m_config.rules) {
        rules.push_back({{"type", rule.coreType}, {"payload", rule.payload}, {"proxy", rule.target}});
    }
    return {{"rules", rules}};
}

Json CoreRuntime::configsJson(int mixedPortBound) const {
    Json configs = Json::object();
    configs["port"] = 0;
    configs["socks-port"] = 0;
    configs["mixed-port"] = mixedPortBound;
    configs["allow-lan"] = m_config.allowLan;
    configs["mode"] = m_config.mode;
    configs["log-level"] = m_config.logLevel;
    configs["ipv6"] = m_config.ipv6;
    configs["tun"] = m_config.tun;
    return configs;
}

std::vector<std::string> CoreRuntime::chainOf(const std::string& target, int depth) const {
    const GroupDef* group = m_config.group(target);
    if (!group || depth >= kMaxDepth) {
        return {target};
    }
    const auto current = now(*group);
    auto chain = chainOf(current ? *current : group->members.front(), depth + 1);
    chain.push_back(target);
    return chain;
}

Route CoreRuntime::route(const std::string& host, const QHostAddress& ip, std::uint16_t port,
                         const QHostAddress& source) const {
    Route out;
    if (m_config.mode == "direct") {
        out.chains = {"DIRECT"};
        return out;
    }
    if (m_config.mode == "global") {
        out.chains = chainOf("GLOBAL");
        return out;
    }
    const std::string name = lower(host);
    for (const auto& rule : m_config.rules) {
        bool hit = false;
        const std::string payload = lower(rule.payload);
        if (rule.type == "MATCH") {
            hit = true;
        } else if (rule.type == "DOMAIN") {
            hit = !name.empty() && name == payload;
        } else if (rule.type == "DOMAIN-SUFFIX") {
            hit = !name.empty() && (name == payload || (name.size() > payload.size() &&
                                                        name.compare(name.size() - payload.size() - 1,
                                                                     payload.size() + 1, "." + payload) == 0));
        } else if (rule.type == "DOMAIN-KEYWORD") {
            hit = !name.empty() && name.find(payload) != std::string::npos;
        } else if (rule.type == "DOMAIN-WILDCARD") {
            hit = !name.empty() && globMatch(payload, name);
        } else if (rule.type == "DOMAIN-REGEX") {
            hit = !name.empty() &&
                  QRegularExpression(QString::fromStdString(rule.payload)).match(QString::fromStdString(host)).hasMatch();
        } else if (rule.type == "IP-CIDR" || rule.type == "IP-CIDR6") {
            const bool noResolve = contains(rule.params, "no-resolve");
            if (!ip.isNull() && !(noResolve && !host.empty())) {
                hit = ip.isInSubnet(QHostAddress::parseSubnet(QString::fromStdString(rule.payload)));
            }
        } else if (rule.type == "SRC-IP-CIDR") {
            hit = source.isInSubnet(QHostAddress::parseSubnet(QString::fromStdString(rule.payload)));
        } else if (rule.type == "DST-PORT") {
            hit = std::to_string(port) == rule.payload;
        }
        // PROCESS-PATH, PROCESS-PATH-WILDCARD, PROCESS-NAME and GEOIP: this core knows neither the
        // process behind a flow nor any geography, so they never match.
        if (!hit) {
            continue;
        }
        if (rule.target == "PASS") {
            continue;
        }
        out.chains = chainOf(rule.target);
        out.rule = rule.coreType;
        out.rulePayload = rule.payload;
        return out;
    }
    out.chains = {"DIRECT"};
    return out;
}

void CoreRuntime::countFlow(const std::string& id, std::int64_t up, std::int64_t down) {
    for (auto& flow : m_flows) {
        if (flow.id == id) {
            flow.upload += up;
            flow.download += down;
        }
    }
    addTraffic(up, down);
}

void CoreRuntime::removeFlow(const std::string& id) {
    std::erase_if(m_flows, [&](const FlowRecord& f) { return f.id == id; });
}

void CoreRuntime::scriptConnections(const Json& connections, bool replace) {
    if (replace) {
        m_scriptedConnections = Json::array();
    }
    if (connections.is_array()) {
        for (const auto& entry : connections) {
            m_scriptedConnections.push_back(entry);
        }
    }
}

Json CoreRuntime::connectionsJson() const {
    Json list = Json::array();
    for (const auto& flow : m_flows) {
        Json metadata = {
            {"network", flow.network},
            {"type", flow.kind},
            {"sourceIP", flow.sourceIp},
            {"destinationIP", flow.destinationIp},
            {"sourcePort", std::to_string(flow.sourcePort)},
            {"destinationPort", std::to_string(flow.destinationPort)},
            {"host", flow.host},
            {"dnsMode", "normal"},
            {"processPath", ""},
        };
        list.push_back({
            {"id", flow.id},
            {"metadata", metadata},
            {"upload", flow.upload},
            {"download", flow.download},
            {"start", flow.start},
            {"chains", flow.route.chains},
            {"rule", flow.route.rule},
            {"rulePayload", flow.route.rulePayload},
        });
    }
    for (const auto& entry : m_scriptedConnections) {
        list.push_back(entry);
    }
    return {{"downloadTotal", m_downTotal}, {"uploadTotal", m_upTotal}, {"connections", list}, {"memory", 0}};
}

int CoreRuntime::levelRank(const QString& level) {
    if (level == QLatin1String("debug")) {
        return 0;
    }
    if (level == QLatin1String("info")) {
        return 1;
    }
    if (level == QLatin1String("warning")) {
        return 2;
    }
    if (level == QLatin1String("error")) {
        return 3;
    }
    if (level == QLatin1String("silent")) {
        return 4;
    }
    return -1;
}

void CoreRuntime::log(const QString& level, const QString& payload) {
    if (levelRank(level) < levelRank(QString::fromStdString(m_config.logLevel))) {
        return;
    }
    const QString line = QStringLiteral("time=\"%1\" level=%2 msg=\"%3\"\n")
                             .arg(QString::fromStdString(isoNow()), level, payload);
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
    emit logLine(level, payload);
}

} // namespace tarvel::standin
