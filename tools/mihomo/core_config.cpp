#include "core_config.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace tarvel::standin {

namespace {

[[noreturn]] void fail(const std::string& message) { throw ConfigError(message); }

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

std::optional<long long> integerOf(const Json& value, bool allowText) {
    if (value.is_number_integer()) {
        return value.get<long long>();
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (d == static_cast<double>(static_cast<long long>(d))) {
            return static_cast<long long>(d);
        }
        return std::nullopt;
    }
    if (allowText && value.is_string()) {
        const auto text = value.get<std::string>();
        if (!text.empty() && text.size() < 10 && std::all_of(text.begin(), text.end(), ::isdigit)) {
            return std::stoll(text);
        }
    }
    return std::nullopt;
}

bool boolAt(const Json& map, const char* key, bool fallback, const std::string& where) {
    if (!map.contains(key) || map[key].is_null()) {
        return fallback;
    }
    if (!map[key].is_boolean()) {
        fail(where + "\"" + key + "\" must be a boolean");
    }
    return map[key].get<bool>();
}

std::string textAt(const Json& map, const char* key, const std::string& where, bool required) {
    if (!map.contains(key) || map[key].is_null()) {
        if (required) {
            fail(where + "missing \"" + key + "\"");
        }
        return {};
    }
    if (!map[key].is_string()) {
        fail(where + "\"" + key + "\" must be text");
    }
    return map[key].get<std::string>();
}

std::vector<std::string> textListAt(const Json& map, const char* key, const std::string& where) {
    std::vector<std::string> out;
    if (!map.contains(key) || map[key].is_null()) {
        return out;
    }
    if (!map[key].is_array()) {
        fail(where + "\"" + key + "\" must be a list");
    }
    for (const auto& entry : map[key]) {
        if (!entry.is_string()) {
            fail(where + "\"" + key + "\" must hold only text");
        }
        out.push_back(entry.get<std::string>());
    }
    return out;
}

bool isSubnet(const std::string& text) {
    const auto parsed = QHostAddress::parseSubnet(QString::fromStdString(text));
    return !parsed.first.isNull();
}

struct ProxyType {
    const char* coreType;
    std::vector<const char*> required;
};

const std::map<std::string, ProxyType>& proxyTypes() {
    static const std::map<std::string, ProxyType> types = {
        {"ss", {"Shadowsocks", {"server", "port", "cipher", "password"}}},
        {"ssr", {"ShadowsocksR", {"server", "port", "cipher", "password", "obfs", "protocol"}}},
        {"vmess", {"Vmess", {"server", "port", "uuid"}}},
        {"vless", {"Vless", {"server", "port", "uuid"}}},
        {"trojan", {"Trojan", {"server", "port", "password"}}},
        {"socks5", {"Socks5", {"server", "port"}}},
        {"http", {"Http", {"server", "port"}}},
        {"snell", {"Snell", {"server", "port", "psk"}}},
        {"hysteria", {"Hysteria", {"server", "port"}}},
        {"hysteria2", {"Hysteria2", {"server", "port"}}},
        {"tuic", {"Tuic", {"server", "port"}}},
        {"wireguard", {"WireGuard", {"server", "port", "private-key"}}},
        {"ssh", {"Ssh", {"server", "port"}}},
        {"anytls", {"AnyTLS", {"server", "port", "password"}}},
        {"direct", {"Direct", {}}},
        {"dns", {"Dns", {}}},
    };
    return types;
}

const std::map<std::string, std::string>& groupTypes() {
    static const std::map<std::string, std::string> types = {
        {"select", "Selector"}, {"url-test", "URLTest"}, {"fallback", "Fallback"},
        {"load-balance", "LoadBalance"}, {"relay", "Relay"},
    };
    return types;
}

enum class PayloadKind { text, cidr, regex, port, none };

struct RuleType {
    const char* coreType;
    PayloadKind payload;
};

const std::map<std::string, RuleType>& ruleTypes() {
    static const std::map<std::string, RuleType> types = {
        {"IP-CIDR", {"IPCIDR", PayloadKind::cidr}},
        {"IP-CIDR6", {"IPCIDR6", PayloadKind::cidr}},
        {"DOMAIN", {"Domain", PayloadKind::text}},
        {"DOMAIN-SUFFIX", {"DomainSuffix", PayloadKind::text}},
        {"DOMAIN-KEYWORD", {"DomainKeyword", PayloadKind::text}},
        {"DOMAIN-WILDCARD", {"DomainWildcard", PayloadKind::text}},
        {"PROCESS-PATH", {"ProcessPath", PayloadKind::text}},
        {"PROCESS-PATH-WILDCARD", {"ProcessPathWildcard", PayloadKind::text}},
        {"MATCH", {"Match", PayloadKind::none}},
        // Common in providers' documents; never matched here except by port, source or pattern.
        {"GEOIP", {"GeoIP", PayloadKind::text}},
        {"PROCESS-NAME", {"Process", PayloadKind::text}},
        {"DST-PORT", {"DstPort", PayloadKind::port}},
        {"SRC-IP-CIDR", {"SrcIPCIDR", PayloadKind::cidr}},
        {"DOMAIN-REGEX", {"DomainRegex", PayloadKind::regex}},
    };
    return types;
}

ProxyDef parseProxy(const Json& entry, const std::string& where) {
    if (!entry.is_object()) {
        fail(where + "must be a mapping");
    }
    ProxyDef proxy;
    proxy.name = textAt(entry, "name", where, true);
    if (trim(proxy.name).empty()) {
        fail(where + "\"name\" must not be empty");
    }
    proxy.type = lower(textAt(entry, "type", where + "(" + proxy.name + ") ", true));
    const auto& types = proxyTypes();
    const auto found = types.find(proxy.type);
    if (found == types.end()) {
        fail("proxy " + proxy.name + ": unsupported type \"" + proxy.type + "\"");
    }
    proxy.coreType = found->second.coreType;
    for (const char* key : found->second.required) {
        if (!entry.contains(key) || entry[key].is_null()) {
            fail("proxy " + proxy.name + ": missing \"" + key + "\"");
        }
        if (std::string(key) == "port") {
            const auto port = integerOf(entry[key], true);
            if (!port || *port < 1 || *port > 65535) {
                fail("proxy " + proxy.name + ": \"port\" must be a port number");
            }
        } else if (!entry[key].is_string() || entry[key].get<std::string>().empty()) {
            fail("proxy " + proxy.name + ": \"" + key + "\" must be non-empty text");
        }
    }
    proxy.udp = boolAt(entry, "udp", false, "proxy " + proxy.name + ": ");
    return proxy;
}

} // namespace

const std::vector<BuiltIn>& builtInProxies() {
    static const std::vector<BuiltIn> builtIns = {
        {"DIRECT", "Direct"},   {"REJECT", "Reject"}, {"REJECT-DROP", "RejectDrop"}, {"COMPATIBLE", "Compatible"},
        {"PASS", "Pass"},       {"PASS-RULE", "PassRule"},
    };
    return builtIns;
}

bool isBuiltIn(const std::string& name) {
    const auto& all = builtInProxies();
    return std::any_of(all.begin(), all.end(), [&](const BuiltIn& b) { return name == b.name; });
}

const ProxyDef* CoreConfig::proxy(const std::string& name) const {
    for (const auto& p : proxies) {
        if (p.name == name) {
            return &p;
        }
    }
    return nullptr;
}

const GroupDef* CoreConfig::group(const std::string& name) const {
    for (const auto& g : groups) {
        if (g.name == name) {
            return &g;
        }
    }
    return nullptr;
}

const ProxyDef* CoreConfig::providerProxy(const std::string& name) const {
    for (const auto& provider : providers) {
        for (const auto& p : provider.proxies) {
            if (p.name == name) {
                return &p;
            }
        }
    }
    return nullptr;
}

bool isLoopbackHost(const std::string& host) {
    const std::string h = lower(host);
    if (h == "localhost") {
        return true;
    }
    QString text = QString::fromStdString(h);
    if (text.startsWith('[') && text.endsWith(']')) {
        text = text.mid(1, text.size() - 2);
    }
    QHostAddress address;
    return address.setAddress(text) && address.isLoopback();
}

HostPort parseHostPort(const std::string& text, const std::string& what) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) {
        fail(what + " must be host:port");
    }
    HostPort out;
    out.host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit) ||
        std::stoi(port) > 65535) {
        fail(what + " has no valid port");
    }
    out.port = static_cast<std::uint16_t>(std::stoi(port));
    if (out.host.empty()) {
        out.host = "127.0.0.1";
    }
    if (out.host.size() > 2 && out.host.front() == '[' && out.host.back() == ']') {
        out.host = out.host.substr(1, out.host.size() - 2);
    }
    return out;
}

std::optional<std::pair<std::uint32_t, int>> parseIpv4Cidr(const std::string& text) {
    const auto slash = text.find('/');
    if (slash == std::string::npos) {
        return std::nullopt;
    }
    QHostAddress address;
    if (!address.setAddress(QString::fromStdString(text.substr(0, slash))) ||
        address.protocol() != QAbstractSocket::IPv4Protocol) {
        return std::nullopt;
    }
    const std::string bits = text.substr(slash + 1);
    if (bits.empty() || bits.size() > 2 || !std::all_of(bits.begin(), bits.end(), ::isdigit)) {
        return std::nullopt;
    }
    const int prefix = std::stoi(bits);
    if (prefix < 1 || prefix > 30) {
        return std::nullopt;
    }
    const std::uint32_t mask = prefix == 32 ? 0xFFFFFFFFu : ~((1u << (32 - prefix)) - 1u);
    return std::make_pair(address.toIPv4Address() & mask, prefix);
}

CoreConfig parseCoreConfig(const Json& doc) {
    if (!doc.is_object()) {
        fail("the configuration must be a mapping");
    }
    CoreConfig config;

    if (doc.contains("mixed-port") && !doc["mixed-port"].is_null()) {
        const auto port = integerOf(doc["mixed-port"], false);
        if (!port || *port < 0 || *port > 65535) {
            fail("\"mixed-port\" must be a port number");
        }
        config.mixedPort = static_cast<int>(*port);
    }
    const std::string mode = lower(textAt(doc, "mode", "", false));
    if (!mode.empty()) {
        if (mode != "rule" && mode != "global" && mode != "direct") {
            fail("unknown mode \"" + mode + "\"");
        }
        config.mode = mode;
    }
    const std::string level = lower(textAt(doc, "log-level", "", false));
    if (!level.empty()) {
        static const std::set<std::string> levels = {"debug", "info", "warning", "error", "silent"};
        if (!levels.count(level)) {
            fail("unknown log-level \"" + level + "\"");
        }
        config.logLevel = level;
    }
    const std::string controller = textAt(doc, "external-controller", "", false);
    if (!controller.empty()) {
        config.externalController = parseHostPort(controller, "\"external-controller\"");
        if (!isLoopbackHost(config.externalController->host)) {
            fail("\"external-controller\" must be a loopback address");
        }
    }
    config.secret = textAt(doc, "secret", "", false);
    config.allowLan = boolAt(doc, "allow-lan", false, "");
    config.ipv6 = boolAt(doc, "ipv6", false, "");

    // TUN is state only: kept as loaded so the controller can report it.
    if (doc.contains("tun") && !doc["tun"].is_null()) {
        const Json& tun = doc["tun"];
        if (!tun.is_object()) {
            fail("\"tun\" must be a mapping");
        }
        boolAt(tun, "enable", false, "tun: ");
        boolAt(tun, "auto-route", false, "tun: ");
        boolAt(tun, "auto-detect-interface", false, "tun: ");
        const std::string stack = lower(textAt(tun, "stack", "tun: ", false));
        if (!stack.empty() && stack != "system" && stack != "gvisor" && stack != "mixed") {
            fail("tun: unknown stack \"" + stack + "\"");
        }
        textListAt(tun, "dns-hijack", "tun: ");
        for (const auto& cidr : textListAt(tun, "inet6-address", "tun: ")) {
            if (!isSubnet(cidr)) {
                fail("tun: bad inet6-address \"" + cidr + "\"");
            }
        }
        for (const auto& cidr : textListAt(tun, "route-exclude-address", "tun: ")) {
            if (!isSubnet(cidr)) {
                fail("tun: bad route-exclude-address \"" + cidr + "\"");
            }
        }
        config.tun = tun;
    }
    if (!config.tun.contains("enable")) {
        config.tun["enable"] = false;
    }

    if (doc.contains("dns") && !doc["dns"].is_null()) {
        const Json& dns = doc["dns"];
        if (!dns.is_object()) {
            fail("\"dns\" must be a mapping");
        }
        config.dns.enable = boolAt(dns, "enable", false, "dns: ");
        const std::string listen = textAt(dns, "listen", "dns: ", false);
        if (!listen.empty()) {
            config.dns.listen = parseHostPort(listen, "dns: \"listen\"");
        }
        const std::string enhanced = lower(textAt(dns, "enhanced-mode", "dns: ", false));
        if (!enhanced.empty()) {
            if (enhanced != "fake-ip" && enhanced != "redir-host" && enhanced != "normal") {
                fail("dns: unknown enhanced-mode \"" + enhanced + "\"");
            }
            config.dns.enhancedMode = enhanced;
        }
        const std::string range = textAt(dns, "fake-ip-range", "dns: ", false);
        const auto cidr = parseIpv4Cidr(range.empty() ? "198.18.0.1/16" : range);
        if (!cidr) {
            fail("dns: bad fake-ip-range \"" + range + "\"");
        }
        config.dns.fakeIpNetwork = cidr->first;
        config.dns.fakeIpPrefix = cidr->second;
        config.dns.fakeIpFilter = textListAt(dns, "fake-ip-filter", "dns: ");
        config.dns.nameservers = textListAt(dns, "nameserver", "dns: ");
        for (const auto& server : config.dns.nameservers) {
            if (trim(server).empty()) {
                fail("dns: empty nameserver entry");
            }
        }
        if (config.dns.enable && config.dns.nameservers.empty()) {
            fail("dns: \"nameserver\" is required when DNS is enabled");
        }
    }

    if (doc.contains("profile") && !doc["profile"].is_null()) {
        if (!doc["profile"].is_object()) {
            fail("\"profile\" must be a mapping");
        }
        config.storeSelected = boolAt(doc["profile"], "store-selected", true, "profile: ");
    }

    std::set<std::string> taken;
    for (const auto& b : builtInProxies()) {
        taken.insert(b.name);
    }

    if (doc.contains("proxies") && !doc["proxies"].is_null()) {
        if (!doc["proxies"].is_array()) {
            fail("\"proxies\" must be a list");
        }
        int index = 0;
        for (const auto& entry : doc["proxies"]) {
            auto proxy = parseProxy(entry, "proxy " + std::to_string(index++) + ": ");
            if (!taken.insert(proxy.name).second || proxy.name == "GLOBAL") {
                fail("duplicate proxy name \"" + proxy.name + "\"");
            }
            config.proxies.push_back(std::move(proxy));
        }
    }

    if (doc.contains("proxy-providers") && !doc["proxy-providers"].is_null()) {
        if (!doc["proxy-providers"].is_object()) {
            fail("\"proxy-providers\" must be a mapping");
        }
        for (const auto& [name, value] : doc["proxy-providers"].items()) {
            const std::string where = "provider " + name + ": ";
            if (!value.is_object()) {
                fail(where + "must be a mapping");
            }
            ProviderDef provider;
            provider.name = name;
            provider.type = lower(textAt(value, "type", where, true));
            if (provider.type == "inline") {
                if (!value.contains("payload") || !value["payload"].is_array()) {
                    fail(where + "an inline provider needs a \"payload\" list");
                }
                std::set<std::string> names;
                int index = 0;
                for (const auto& entry : value["payload"]) {
                    auto proxy = parseProxy(entry, where + "proxy " + std::to_string(index++) + ": ");
                    if (!names.insert(proxy.name).second) {
                        fail(where + "duplicate proxy name \"" + proxy.name + "\"");
                    }
                    provider.proxies.push_back(std::move(proxy));
                }
            } else if (provider.type == "http") {
                textAt(value, "url", where, true); // never fetched: this core stays on loopback
            } else if (provider.type == "file") {
                textAt(value, "path", where, true);
            } else {
                fail(where + "unknown type \"" + provider.type + "\"");
            }
            config.providers.push_back(std::move(provider));
        }
    }

    // Groups: first their names (members may name groups defined later), then their members.
    std::vector<const Json*> groupDocs;
    if (doc.contains("proxy-groups") && !doc["proxy-groups"].is_null()) {
        if (!doc["proxy-groups"].is_array()) {
            fail("\"proxy-groups\" must be a list");
        }
        int index = 0;
        for (const auto& entry : doc["proxy-groups"]) {
            const std::string where = "group " + std::to_string(index++) + ": ";
            if (!entry.is_object()) {
                fail(where + "must be a mapping");
            }
            GroupDef group;
            group.name = textAt(entry, "name", where, true);
            if (trim(group.name).empty()) {
                fail(where + "\"name\" must not be empty");
            }
            if (!taken.insert(group.name).second) {
                fail("duplicate group name \"" + group.name + "\"");
            }
            group.type = lower(textAt(entry, "type", "group " + group.name + ": ", true));
            const auto found = groupTypes().find(group.type);
            if (found == groupTypes().end()) {
                fail("group " + group.name + ": unknown type \"" + group.type + "\"");
            }
            group.coreType = found->second;
            config.groups.push_back(std::move(group));
            groupDocs.push_back(&entry);
        }
    }

    std::map<std::string, std::vector<std::string>> edges;
    for (std::size_t i = 0; i < config.groups.size(); ++i) {
        GroupDef& group = config.groups[i];
        const Json& entry = *groupDocs[i];
        const std::string where = "group " + group.name + ": ";
        const auto explicitMembers = textListAt(entry, "proxies", where);
        const auto use = textListAt(entry, "use", where);
        const bool includeAll = boolAt(entry, "include-all", false, where);
        const bool includeAllProxies = boolAt(entry, "include-all-proxies", false, where);
        const bool includeAllProviders = boolAt(entry, "include-all-providers", false, where);
        const std::string filter = textAt(entry, "filter", where, false);
        group.url = textAt(entry, "url", where, false);
        if (entry.contains("interval") && !entry["interval"].is_null()) {
            const auto interval = integerOf(entry["interval"], true);
            if (!interval || *interval < 0) {
                fail(where + "\"interval\" must be a number of seconds");
            }
            group.interval = static_cast<int>(*interval);
        }
        if (entry.contains("empty-fallback") && !entry["empty-fallback"].is_null()) {
            group.emptyFallback = textAt(entry, "empty-fallback", where, false);
        }
        if (explicitMembers.empty() && use.empty() && !includeAll && !includeAllProxies && !includeAllProviders) {
            fail(where + "needs \"proxies\", \"use\" or an include-all key");
        }

        std::vector<std::string> members;
        auto addMember = [&members](const std::string& name) {
            if (std::find(members.begin(), members.end(), name) == members.end()) {
                members.push_back(name);
            }
        };
        for (const auto& name : explicitMembers) {
            if (name == group.name) {
                fail(where + "lists itself");
            }
            const bool known = (isBuiltIn(name) && name != "PASS-RULE") || config.proxy(name) ||
                               config.group(name);
            if (!known) {
                fail(where + "unknown member \"" + name + "\"");
            }
            if (config.group(name)) {
                edges[group.name].push_back(name);
            }
            addMember(name);
        }

        // Drawn members (providers, include-all) pass through the filter; listed members do not.
        std::vector<std::string> drawn;
        auto addDrawn = [&drawn](const std::string& name) {
            if (std::find(drawn.begin(), drawn.end(), name) == drawn.end()) {
                drawn.push_back(name);
            }
        };
        if (includeAll || includeAllProxies) {
            for (const auto& p : config.proxies) {
                addDrawn(p.name);
            }
        }
        for (const auto& providerName : use) {
            const auto provider = std::find_if(config.providers.begin(), config.providers.end(),
                                               [&](const ProviderDef& p) { return p.name == providerName; });
            if (provider == config.providers.end()) {
                fail(where + "unknown provider \"" + providerName + "\"");
            }
            for (const auto& p : provider->proxies) {
                addDrawn(p.name);
            }
        }
        if (includeAll || includeAllProviders) {
            for (const auto& provider : config.providers) {
                for (const auto& p : provider.proxies) {
                    addDrawn(p.name);
                }
            }
        }
        if (filter.empty()) {
            for (const auto& name : drawn) {
                addMember(name);
            }
        } else {
            // Patterns separated by a backtick; members matching the first pattern come first.
            std::size_t start = 0;
            while (start <= filter.size()) {
                auto end = filter.find('`', start);
                if (end == std::string::npos) {
                    end = filter.size();
                }
                const std::string pattern = filter.substr(start, end - start);
                start = end + 1;
                if (pattern.empty()) {
                    continue;
                }
                const QRegularExpression re(QString::fromStdString(pattern));
                if (!re.isValid()) {
                    fail(where + "bad filter pattern \"" + pattern + "\"");
                }
                for (const auto& name : drawn) {
                    if (re.match(QString::fromStdString(name)).hasMatch()) {
                        addMember(name);
                    }
                }
            }
        }
        if (members.empty()) {
            members.push_back("COMPATIBLE");
        }
        group.members = std::move(members);
    }

    // A group may not reach itself through its members.
    std::map<std::string, int> state;
    std::function<void(const std::string&)> visit = [&](const std::string& name) {
        state[name] = 1;
        for (const auto& next : edges[name]) {
            if (state[next] == 1) {
                fail("group " + name + ": member loop through \"" + next + "\"");
            }
            if (state[next] == 0) {
                visit(next);
            }
        }
        state[name] = 2;
    };
    for (const auto& group : config.groups) {
        if (state[group.name] == 0) {
            visit(group.name);
        }
    }

    if (!config.group("GLOBAL")) {
        GroupDef global;
        global.name = "GLOBAL";
        global.type = "select";
        global.coreType = "Selector";
        global.members = {"DIRECT", "REJECT"};
        for (const auto& g : config.groups) {
            global.members.push_back(g.name);
        }
        for (const auto& p : config.proxies) {
            global.members.push_back(p.name);
        }
        config.groups.push_back(std::move(global));
    }

    if (doc.contains("rules") && !doc["rules"].is_null()) {
        if (!doc["rules"].is_array()) {
            fail("\"rules\" must be a list");
        }
        int index = 0;
        for (const auto& entry : doc["rules"]) {
            const std::string where = "rule " + std::to_string(index++) + ": ";
            if (!entry.is_string()) {
                fail(where + "must be text");
            }
            const std::string line = entry.get<std::string>();
            std::vector<std::string> parts;
            std::size_t start = 0;
            while (true) {
                const auto comma = line.find(',', start);
                parts.push_back(trim(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
                if (comma == std::string::npos) {
                    break;
                }
                start = comma + 1;
            }
            RuleDef rule;
            rule.type = upper(parts[0]);
            const auto found = ruleTypes().find(rule.type);
            if (found == ruleTypes().end()) {
                fail(where + "unknown rule type \"" + parts[0] + "\"");
            }
            rule.coreType = found->second.coreType;
            if (found->second.payload == PayloadKind::none) {
                if (parts.size() < 2) {
                    fail(where + "\"" + line + "\" names no target");
                }
                rule.target = parts[1];
                rule.params.assign(parts.begin() + 2, parts.end());
            } else {
                if (parts.size() < 3) {
                    fail(where + "\"" + line + "\" needs a payload and a target");
                }
                rule.payload = parts[1];
                rule.target = parts[2];
                rule.params.assign(parts.begin() + 3, parts.end());
                if (rule.payload.empty()) {
                    fail(where + "empty payload");
                }
                switch (found->second.payload) {
                case PayloadKind::cidr:
                    if (!isSubnet(rule.payload)) {
                        fail(where + "bad address range \"" + rule.payload + "\"");
                    }
                    break;
                case PayloadKind::regex:
                    if (!QRegularExpression(QString::fromStdString(rule.payload)).isValid()) {
                        fail(where + "bad pattern \"" + rule.payload + "\"");
                    }
                    break;
                case PayloadKind::port: {
                    const auto port = integerOf(Json(rule.payload), true);
                    if (!port || *port < 1 || *port > 65535) {
                        fail(where + "bad port \"" + rule.payload + "\"");
                    }
                    break;
                }
                default:
                    break;
                }
            }
            const bool known = isBuiltIn(rule.target) || config.proxy(rule.target) || config.group(rule.target);
            if (!known || rule.target == "COMPATIBLE") {
                fail(where + "unknown target \"" + rule.target + "\"");
            }
            config.rules.push_back(std::move(rule));
        }
    }
    return config;
}

} // namespace tarvel::standin
