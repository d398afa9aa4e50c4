#include "mihomo/fake_ip_dns.h"

namespace tarvel {

namespace {

Json toJsonList(const QStringList& items) {
    Json list = Json::array();
    for (const auto& item : items) {
        list.push_back(item.toStdString());
    }
    return list;
}

QString dnsShape(const Json& dns) {
    if (!dns.is_object()) {
        return QStringLiteral("not a dns mapping");
    }
    const auto enable = dns.find("enable");
    if (enable == dns.end() || !enable->is_boolean() || !enable->get<bool>()) {
        return QStringLiteral("enable: false");
    }
    const auto mode = dns.find("enhanced-mode");
    if (mode == dns.end()) {
        return QStringLiteral("enhanced-mode absent, i.e. redir-host");
    }
    const std::string value = mode->is_string() ? mode->get<std::string>() : toJsonText(*mode);
    return QStringLiteral("enhanced-mode: ") + QString::fromStdString(value);
}

} // namespace

Json fakeIpDnsBlock(const QStringList& nameservers, const std::optional<QString>& listen) {
    Json block = Json::object();
    block["enable"] = true;
    if (listen) {
        block["listen"] = listen->toStdString();
    }
    block["enhanced-mode"] = "fake-ip";
    block["ipv6"] = false;
    block["fake-ip-range"] = kFakeIpRange;
    Json filter = Json::array();
    for (const char* pattern : kFakeIpFilter) {
        filter.push_back(pattern);
    }
    block["fake-ip-filter"] = std::move(filter);
    block["nameserver"] = toJsonList(nameservers);
    return block;
}

Json& applyDefaultDns(Json& config, const Json& defaultDns, const ConfigLogFn& log) {
    const auto it = config.find("dns");
    // A bare "dns:" line parses as null; kept as it came it would give the core no DNS listener
    // and the system DNS capture could never verify.
    if (it == config.end() || it->is_null()) {
        config["dns"] = defaultDns;
        return config;
    }
    Json& dns = *it;
    if (dns.is_object() && !dns.contains("nameserver")) {
        const QString shape = dnsShape(dns);
        Json copy = dns;
        if (const auto ns = defaultDns.find("nameserver"); ns != defaultDns.end()) {
            copy["nameserver"] = *ns;
        }
        dns = std::move(copy);
        if (log) {
            log(QStringLiteral("subscription DNS kept (") + shape +
                QStringLiteral("); it carried no nameserver of its own, so the device's own resolvers were filled "
                               "into that one key — nothing else in the block was touched"));
        }
        return config;
    }
    if (!dnsClassifiesByDomain(dns) && log) {
        log(QStringLiteral("subscription DNS kept as it came (") + dnsShape(dns) +
            QStringLiteral("); traffic whose name this resolver did not answer reaches the rules as a bare address, "
                           "so domain rules cannot match it"));
    }
    return config;
}

bool dnsClassifiesByDomain(const Json& dns) {
    if (!dns.is_object()) {
        return false;
    }
    const auto enable = dns.find("enable");
    if (enable == dns.end() || !enable->is_boolean() || !enable->get<bool>()) {
        return false;
    }
    const auto mode = dns.find("enhanced-mode");
    return mode != dns.end() && mode->is_string() &&
           QString::fromStdString(mode->get<std::string>()).compare(QLatin1String("fake-ip"), Qt::CaseInsensitive) == 0;
}

void replaceSystemDnsSentinels(Json& config, const QStringList& nameservers) {
    if (nameservers.isEmpty()) {
        return;
    }
    const auto it = config.find("dns");
    if (it == config.end() || !it->is_object()) {
        return;
    }
    std::optional<Json> copy;
    for (const char* key : kSystemSentinelKeys) {
        const auto list = it->find(key);
        if (list == it->end() || !list->is_array()) {
            continue;
        }
        bool hasSentinel = false;
        for (const auto& entry : *list) {
            hasSentinel = hasSentinel || (entry.is_string() && entry.get<std::string>() == "system");
        }
        if (!hasSentinel) {
            continue;
        }
        Json replaced = Json::array();
        for (const auto& entry : *list) {
            if (entry.is_string() && entry.get<std::string>() == "system") {
                for (const auto& ns : nameservers) {
                    replaced.push_back(ns.toStdString());
                }
            } else {
                replaced.push_back(entry);
            }
        }
        if (!copy) {
            copy = *it;
        }
        (*copy)[key] = std::move(replaced);
    }
    if (copy) {
        *it = std::move(*copy);
    }
}

} // namespace tarvel
