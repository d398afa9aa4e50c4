#include "mihomo/runtime_config.h"

#include "base/yaml_json.h"
#include "vpn_engine/engine_error_code.h"
#include "vpn_engine/engine_exception.h"

namespace tarvel {

namespace {

bool isPortText(const std::string& text) {
    if (text.empty() || text.size() > 5) {
        return false;
    }
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 65535;
}

/// "host:port" with the host replaced by loopback, or none when the text carries no port.
std::optional<std::string> loopbackHostPort(const std::string& address) {
    const auto colon = address.rfind(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    const std::string port = address.substr(colon + 1);
    if (!isPortText(port)) {
        return std::nullopt;
    }
    return std::string(kLoopbackListen) + ":" + port;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool equalsIgnoringCase(const std::string& a, const char* b) {
    return QString::fromStdString(a).compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// The list under `key`; none when absent or null, and a value that is not a list is removed.
Json* listAt(Json& config, const char* key) {
    const auto it = config.find(key);
    if (it == config.end() || it->is_null()) {
        return nullptr;
    }
    if (!it->is_array()) {
        config.erase(it);
        return nullptr;
    }
    return &*it;
}

// Listener entries: each one is bound to loopback; a "tun" listener would give the root core a
// second TUN and is dropped, as is anything that is not a listener mapping.
void confineListeners(Json& config) {
    Json* const list = listAt(config, "listeners");
    if (!list) {
        return;
    }
    Json kept = Json::array();
    for (auto& entry : *list) {
        if (!entry.is_object()) {
            continue;
        }
        const auto type = entry.find("type");
        if (type != entry.end() && type->is_string() && equalsIgnoringCase(type->get<std::string>(), "tun")) {
            continue;
        }
        entry["listen"] = kLoopbackListen;
        kept.push_back(std::move(entry));
    }
    *list = std::move(kept);
}

// Tunnels are "network,address,target[,proxy]" texts or mappings with "address"; the address is
// the local side, so it is bound to loopback and an entry without a usable one is dropped.
void confineTunnels(Json& config) {
    Json* const list = listAt(config, "tunnels");
    if (!list) {
        return;
    }
    Json kept = Json::array();
    for (auto& entry : *list) {
        if (entry.is_string()) {
            std::vector<std::string> fields;
            const std::string text = entry.get<std::string>();
            std::size_t start = 0;
            while (true) {
                const auto comma = text.find(',', start);
                fields.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
                if (comma == std::string::npos) {
                    break;
                }
                start = comma + 1;
            }
            if (fields.size() < 2) {
                continue;
            }
            const auto address = loopbackHostPort(trimmed(fields[1]));
            if (!address) {
                continue;
            }
            fields[1] = *address;
            std::string joined;
            for (std::size_t i = 0; i < fields.size(); ++i) {
                joined += (i ? "," : "") + fields[i];
            }
            kept.push_back(joined);
        } else if (entry.is_object()) {
            const auto address = entry.find("address");
            if (address == entry.end() || !address->is_string()) {
                continue;
            }
            const auto confined = loopbackHostPort(trimmed(address->get<std::string>()));
            if (!confined) {
                continue;
            }
            *address = *confined;
            kept.push_back(std::move(entry));
        }
    }
    *list = std::move(kept);
}

// "ss-config" and "vmess-config" are URLs whose host part is the listen address
// ("ss://method:password@:port" listens on every interface).
void confineInboundUrl(Json& config, const char* key) {
    const auto it = config.find(key);
    if (it == config.end() || it->is_null()) {
        return;
    }
    if (it->is_string()) {
        const std::string text = it->get<std::string>();
        if (trimmed(text).empty()) {
            return;
        }
        const auto at = text.rfind('@');
        if (at != std::string::npos) {
            if (const auto address = loopbackHostPort(trimmed(text.substr(at + 1)))) {
                *it = text.substr(0, at + 1) + *address;
                return;
            }
        }
    }
    config.erase(it);
}

void confineTuicServer(Json& config) {
    const auto it = config.find("tuic-server");
    if (it == config.end() || it->is_null()) {
        return;
    }
    if (it->is_object()) {
        const auto listen = it->find("listen");
        if (listen != it->end() && listen->is_string()) {
            if (const auto address = loopbackHostPort(trimmed(listen->get<std::string>()))) {
                *listen = *address;
                return;
            }
        }
    }
    config.erase(it);
}

// The core runs as root, so its NTP client could set the machine's clock: that stays off; the
// rest of the block (the core's own time source) is kept.
void confineNtp(Json& config) {
    const auto it = config.find("ntp");
    if (it != config.end() && it->is_object()) {
        (*it)["write-to-system"] = false;
    }
}

} // namespace

std::string buildRuntimeConfig(int controllerPort, const QString& secret, const QString& configText,
                               std::optional<int> mixedPort) {
    Json config;
    try {
        // The parser's caps refuse alias bombs and runaway nesting, so a hostile subscription
        // fails here instead of exhausting memory.
        config = parseYamlOrJson(configText.toStdString());
    } catch (const std::exception&) {
        throw EngineException(QString(EngineErrorCode::configInvalid));
    }
    return toJsonText(buildRuntimeConfigFrom(controllerPort, secret, std::move(config), mixedPort));
}

Json buildRuntimeConfigFrom(int controllerPort, const QString& secret, Json config, std::optional<int> mixedPort) {
    if (config.is_null()) {
        config = Json::object();
    }
    if (!config.is_object()) {
        throw EngineException(QString(EngineErrorCode::configInvalid));
    }
    // Room for the keys set below, so that adding them moves the document's values, not copies.
    reserveKeys(config, 16);

    for (const char* key : kRemovedSubscriptionKeys) {
        config.erase(key);
    }
    if (mixedPort) {
        for (const char* key : kListenerKeys) {
            config.erase(key);
        }
        config["mixed-port"] = *mixedPort;
    }
    // The core runs as root: nothing it listens on may be reachable from beyond the machine.
    confineListeners(config);
    confineTunnels(config);
    confineInboundUrl(config, "ss-config");
    confineInboundUrl(config, "vmess-config");
    confineTuicServer(config);
    confineNtp(config);

    config["external-controller"] = "127.0.0.1:" + std::to_string(controllerPort);
    config["secret"] = secret.toStdString();
    config["allow-lan"] = false;

    if (auto rules = config.find("rules"); rules != config.end() && rules->is_array()) {
        Json combined = Json::array();
        for (const auto& line : localNetworkDirectRules()) {
            combined.push_back(line.toStdString());
        }
        for (auto& rule : *rules) {
            combined.push_back(std::move(rule));
        }
        *rules = std::move(combined);
    }
    return config;
}

QStringList localNetworkDirectRules() {
    QStringList lines;
    for (const char* range : kLocalNetworkRanges) {
        const QString text = QString::fromLatin1(range);
        const QString type = text.contains(QLatin1Char(':')) ? QStringLiteral("IP-CIDR6") : QStringLiteral("IP-CIDR");
        lines.append(type + QLatin1Char(',') + text + QStringLiteral(",DIRECT,no-resolve"));
    }
    return lines;
}

} // namespace tarvel
