#pragma once

#include "base/yaml_json.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvel::standin {

/// A configuration the core refuses; the message is shown to whoever loaded it.
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// One outbound server (or a proxy of an inline provider).
struct ProxyDef {
    std::string name;
    std::string type;     // as configured, lower case ("ss", "vmess", ...)
    std::string coreType; // as the controller reports it ("Shadowsocks", ...)
    bool udp = false;
};

struct ProviderDef {
    std::string name;
    std::string type; // "inline", "http", "file"
    std::vector<ProxyDef> proxies;
};

struct GroupDef {
    std::string name;
    std::string type;     // "select", "url-test", "fallback", "load-balance", "relay"
    std::string coreType; // "Selector", "URLTest", ...
    std::vector<std::string> members; // resolved, in listing order; never empty
    std::optional<std::string> emptyFallback;
    std::string url;
    int interval = 0;
};

struct RuleDef {
    std::string type;     // "IP-CIDR", ...
    std::string coreType; // "IPCIDR", ..., "Match"
    std::string payload;
    std::string target;
    std::vector<std::string> params; // e.g. "no-resolve"
};

struct HostPort {
    std::string host;
    std::uint16_t port = 0;
};

struct DnsDef {
    bool enable = false;
    std::optional<HostPort> listen;
    std::string enhancedMode = "normal";
    std::uint32_t fakeIpNetwork = 0;
    int fakeIpPrefix = 16;
    std::vector<std::string> fakeIpFilter;
    std::vector<std::string> nameservers;
};

/// A validated configuration, with every group's members resolved.
struct CoreConfig {
    int mixedPort = 0;
    std::string mode = "rule";
    std::string logLevel = "info";
    std::optional<HostPort> externalController;
    std::string secret;
    bool allowLan = false;
    bool ipv6 = false;
    Json tun = Json::object(); // reported as loaded; "enable" false when absent
    DnsDef dns;
    std::vector<ProxyDef> proxies;
    std::vector<ProviderDef> providers;
    std::vector<GroupDef> groups; // GLOBAL included (configured or built in)
    std::vector<RuleDef> rules;
    bool storeSelected = true;

    [[nodiscard]] const ProxyDef* proxy(const std::string& name) const;
    [[nodiscard]] const GroupDef* group(const std::string& name) const;
    [[nodiscard]] const ProxyDef* providerProxy(const std::string& name) const;
};

/// The proxies every core has, in the order the controller lists them, with their types.
struct BuiltIn {
    const char* name;
    const char* coreType;
};
const std::vector<BuiltIn>& builtInProxies();
[[nodiscard]] bool isBuiltIn(const std::string& name);

/// Validates a parsed document and resolves it. Throws ConfigError.
CoreConfig parseCoreConfig(const Json& document);

/// "host:port" with a numeric port; throws ConfigError naming `what`.
HostPort parseHostPort(const std::string& text, const std::string& what);
[[nodiscard]] bool isLoopbackHost(const std::string& host);

/// Parses "a.b.c.d/n" (IPv4) into network and prefix.
std::optional<std::pair<std::uint32_t, int>> parseIpv4Cidr(const std::string& text);

} // namespace tarvel::standin
