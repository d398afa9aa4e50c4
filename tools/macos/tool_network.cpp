// networksetup, scutil --dns and ipconfig over one network state, so that setting DNS servers
// changes what every reader answers. Knobs:
//   "ignoreSet": [service, ...]   -setdnsservers answers success and changes nothing;
//   "scutilWinner": "ADDRESS"     another resolver is macOS's primary one;
//   "failures": [...]             any call answered with a scripted failure (see HostState).

#include "host_state.h"

#include <QHostAddress>

namespace tarvel::standin {

namespace {

std::string notRecognized(const QString& service) { return toStd(service) + " is not a recognized network service.\n"; }

bool validAddress(const QString& text) {
    QHostAddress address;
    return address.setAddress(text);
}

bool inList(const Json& list, const std::string& value) {
    if (!list.is_array()) {
        return false;
    }
    for (const Json& item : list) {
        if (item.is_string() && item.get<std::string>() == value) {
            return true;
        }
    }
    return false;
}

} // namespace

ToolOutput runNetworksetup(const HostState& state, const QStringList& args) {
    Json network = state.network();
    if (args.size() == 1 && args[0] == QStringLiteral("-listallnetworkservices")) {
        std::string out = "An asterisk (*) denotes that a network service is disabled.\n";
        for (const Json& s : network["services"]) {
            out += (s.value("enabled", true) ? "" : "*") + s.value("name", std::string()) + "\n";
        }
        return {0, out, {}};
    }
    if (args.size() == 2 && args[0] == QStringLiteral("-getdnsservers")) {
        const Json* service = findService(network, toStd(args[1]));
        if (!service) {
            return {4, notRecognized(args[1]), {}};
        }
        const Json manual = service->value("manual", Json::array());
        if (manual.empty()) {
            return {0, "There aren't any DNS Servers set on " + toStd(args[1]) + ".\n", {}};
        }
        std::string out;
        for (const Json& server : manual) {
            out += server.get<std::string>() + "\n";
        }
        return {0, out, {}};
    }
    if (args.size() >= 3 && args[0] == QStringLiteral("-setdnsservers")) {
        Json* service = findService(network, toStd(args[1]));
        if (!service) {
            return {4, notRecognized(args[1]), {}};
        }
        const QStringList servers = args.mid(2);
        Json manual = Json::array();
        if (!(servers.size() == 1 && servers[0] == QStringLiteral("empty"))) {
            for (const QString& server : servers) {
                if (!validAddress(server)) {
                    return {4, toStd(server) + " is not a valid IP address.\n** Error: The parameters were not valid.\n", {}};
                }
                manual.push_back(toStd(server));
            }
        }
        if (!inList(state.knobs().value("ignoreSet", Json::array()), toStd(args[1]))) {
            (*service)["manual"] = manual;
            state.writeNetwork(network);
        }
        return {};
    }
    return {1, {}, "networksetup: unsupported arguments\n"};
}

ToolOutput runScutil(const HostState& state, const QStringList& args) {
    if (args != QStringList{QStringLiteral("--dns")}) {
        return {1, {}, "usage: scutil --dns\n"};
    }
    Json network = state.network();
    const std::string winner = state.knobs().value("scutilWinner", std::string());
    // The primary service is the first enabled one with a device; its servers make resolver #1.
    const Json* primary = nullptr;
    int index = 4;
    std::vector<std::pair<const Json*, int>> scoped;
    for (const Json& s : network["services"]) {
        if (!s.value("enabled", true) || !s["device"].is_string()) {
            continue;
        }
        if (!primary) {
            primary = &s;
        }
        if (!effectiveServers(s).empty()) {
            scoped.emplace_back(&s, index);
        }
        ++index;
    }
    std::string out = "DNS configuration\n\nresolver #1\n";
    Json primaryServers = Json::array();
    if (!winner.empty()) {
        primaryServers.push_back(winner);
    } else if (primary) {
        primaryServers = effectiveServers(*primary);
    }
    if (primary) {
        out += "  search domain[0] : lan\n";
    }
    for (std::size_t i = 0; i < primaryServers.size(); ++i) {
        out += "  nameserver[" + std::to_string(i) + "] : " + primaryServers[i].get<std::string>() + "\n";
    }
    if (primary) {
        out += "  if_index : 4 (" + (*primary)["device"].get<std::string>() + ")\n";
    }
    out += "  flags    : Request A records\n  reach    : 0x00020002 (Reachable,Directly Reachable Address)\n";
    int n = 2;
    int order = 300000;
    for (const char* domain : {"local", "254.169.in-addr.arpa", "8.e.f.ip6.arpa", "9.e.f.ip6.arpa", "a.e.f.ip6.arpa",
                               "b.e.f.ip6.arpa"}) {
        out += "\nresolver #" + std::to_string(n++) + "\n  domain   : " + domain +
               "\n  options  : mdns\n  timeout  : 5\n  flags    : Request A records\n"
               "  reach    : 0x00000000 (Not Reachable)\n  order    : " +
               std::to_string(order) + "\n";
        order += 200;
    }
    out += "\nDNS configuration (for scoped queries)\n";
    n = 1;
    for (const auto& [s, ifIndex] : scoped) {
        out += "\nresolver #" + std::to_string(n++) + "\n  search domain[0] : lan\n";
        const Json servers = effectiveServers(*s);
        for (std::size_t i = 0; i < servers.size(); ++i) {
            out += "  nameserver[" + std::to_string(i) + "] : " + servers[i].get<std::string>() + "\n";
        }
        out += "  if_index : " + std::to_string(ifIndex) + " (" + (*s)["device"].get<std::string>() +
               ")\n  flags    : Scoped, Request A records\n  reach    : 0x00020002 (Reachable,Directly Reachable Address)\n";
    }
    return {0, out, {}};
}

ToolOutput runIpconfig(const HostState& state, const QStringList& args) {
    Json network = state.network();
    if (args == QStringList{QStringLiteral("getiflist")}) {
        std::string out;
        for (const Json& s : network["services"]) {
            if (s.value("enabled", true) && s["device"].is_string()) {
                out += (out.empty() ? "" : " ") + s["device"].get<std::string>();
            }
        }
        return {0, out + "\n", {}};
    }
    if (args.size() == 2 && args[0] == QStringLiteral("getpacket")) {
        for (const Json& s : network["services"]) {
            if (!s["device"].is_string() || s["device"].get<std::string>() != toStd(args[1]) || !s.value("enabled", true)) {
                continue;
            }
            const Json dhcp = s.value("dhcp", Json());
            if (!dhcp.is_array()) {
                break;
            }
            std::string out =
                "op = BOOTREPLY\nhtype = 1\nflags = 0\nhlen = 6\nhops = 0\nxid = 0x5e2a7c31\nsecs = 0\n"
                "ciaddr = 0.0.0.0\nyiaddr = 192.168.1.23\nsiaddr = 192.168.1.1\ngiaddr = 0.0.0.0\n"
                "chaddr = a4:83:e7:1c:2b:3a\nsname = \nfile = \noptions:\n";
            out += "Options count is " + std::to_string(dhcp.empty() ? 6 : 7) + "\n";
            out += "dhcp_message_type (uint8): ACK 0x5\nserver_identifier (ip): 192.168.1.1\n"
                   "lease_time (uint32): 0x15180\nsubnet_mask (ip): 255.255.255.0\nrouter (ip_mult): {192.168.1.1}\n";
            if (!dhcp.empty()) {
                out += "domain_name_server (ip_mult): {";
                for (std::size_t i = 0; i < dhcp.size(); ++i) {
                    out += (i ? ", " : "") + dhcp[i].get<std::string>();
                }
                out += "}\n";
            }
            out += "end (none): \n";
            return {0, out, {}};
        }
        return {1, {}, {}};
    }
    return {1, {}, "usage: ipconfig getiflist | getpacket <interface>\n"};
}

} // namespace tarvel::standin
