#include "transport/dns_tunnel_clash_config.h"

#include <stdexcept>

namespace tarvel {

bool isIpv4Literal(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) {
        return false;
    }
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.startsWith(QLatin1Char('0')))) {
            return false;
        }
        for (QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                return false;
            }
        }
        if (part.toInt() > 255) {
            return false;
        }
    }
    return true;
}

std::optional<QString> directOutboundServer(const DnsTunnelConfig& config) {
    if (config.mode != DnsTunnelMode::transport || !config.outbound || !config.outbound->is_object()) {
        return std::nullopt;
    }
    const auto server = config.outbound->find("server");
    if (server == config.outbound->end() || !server->is_string()) {
        return std::nullopt;
    }
    const QString host = QString::fromStdString(server->get<std::string>());
    if (!isIpv4Literal(host)) {
        return std::nullopt;
    }
    return host;
}

std::string buildDnsTunnelClashConfig(const DnsTunnelConfig& config, const QList<DnsTunnelEndpoint>& endpoints) {
    if (endpoints.isEmpty()) {
        throw std::invalid_argument("buildDnsTunnelClashConfig needs at least one endpoint");
    }

    QStringList names;
    Json proxies = Json::array();
    for (qsizetype i = 0; i < endpoints.size(); ++i) {
        const auto& endpoint = endpoints[i];
        const QString name = endpoints.size() == 1 ? QStringLiteral("dnstt") : QStringLiteral("dnstt-%1").arg(i);
        names.append(name);
        Json proxy;
        if (config.mode == DnsTunnelMode::transport) {
            proxy = config.outbound && config.outbound->is_object() ? *config.outbound : Json::object();
            proxy["server"] = endpoint.host.toStdString();
            proxy["port"] = endpoint.port;
            proxy["name"] = name.toStdString();
        } else {
            const bool shadowsocks = config.egress.type == DnsTunnelEgressType::shadowsocks;
            proxy = Json::object();
            proxy["name"] = name.toStdString();
            proxy["type"] = shadowsocks ? "ss" : "socks5";
            proxy["server"] = endpoint.host.toStdString();
            proxy["port"] = endpoint.port;
            proxy["udp"] = true;
            if (shadowsocks) {
                proxy["cipher"] = config.egress.cipher.value_or(QString()).toStdString();
                proxy["password"] = config.egress.password.value_or(QString()).toStdString();
            }
        }
        proxies.push_back(std::move(proxy));
    }

    // The resolvers' own addresses, as host routes kept outside the tunnel.
    QStringList resolverRoutes;
    for (const auto& resolver : config.resolvers) {
        if (resolver.kind == DnsResolverKind::doh) {
            continue;
        }
        QString address = resolver.address.trimmed();
        const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
        if (colon > 0) {
            address = address.left(colon);
        }
        if (isIpv4Literal(address)) {
            resolverRoutes.append(address + QStringLiteral("/32"));
        }
    }

    Json nameservers = Json::array();
    for (const auto& route : resolverRoutes) {
        nameservers.push_back(route.chopped(3).toStdString());
    }
    if (nameservers.empty()) {
        nameservers.push_back(kDnsTunnelFallbackNameserver);
    }

    Json routeExclusions = Json::array();
    for (const auto& route : resolverRoutes) {
        routeExclusions.push_back(route.toStdString());
    }
    if (const auto direct = directOutboundServer(config)) {
        routeExclusions.push_back((*direct + QStringLiteral("/32")).toStdString());
    }

    Json rules = Json::array();
    for (const auto& route : resolverRoutes) {
        rules.push_back((QStringLiteral("IP-CIDR,") + route + QStringLiteral(",DIRECT")).toStdString());
    }
    rules.push_back("MATCH,GLOBAL");

    Json group = Json::object();
    group["name"] = "GLOBAL";
    Json members = Json::array();
    for (const auto& name : names) {
        members.push_back(name.toStdString());
    }
    group["proxies"] = std::move(members);
    if (names.size() == 1) {
        group["type"] = "select";
    } else {
        group["type"] = "fallback";
        group["url"] = kDnsTunnelHealthCheckUrl;
        group["interval"] = 60;
    }

    Json dns = Json::object();
    dns["enable"] = true;
    dns["enhanced-mode"] = "fake-ip";
    dns["fake-ip-range"] = "198.18.0.1/16";
    dns["nameserver"] = std::move(nameservers);

    Json tun = Json::object();
    tun["enable"] = true;
    tun["stack"] = "system";
    tun["auto-route"] = true;
    tun["auto-detect-interface"] = true;
    if (!routeExclusions.empty()) {
        tun["route-exclude-address"] = std::move(routeExclusions);
    }

    Json result = Json::object();
    result["mode"] = "global";
    result["dns"] = std::move(dns);
    result["proxies"] = std::move(proxies);
    result["proxy-groups"] = Json::array({std::move(group)});
    result["rules"] = std::move(rules);
    result["tun"] = std::move(tun);
    return toJsonText(result);
}

} // namespace tarvel
