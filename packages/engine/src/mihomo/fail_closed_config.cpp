#include "mihomo/fail_closed_config.h"

#include "mihomo/runtime_config.h"

namespace tarvel {

std::string buildFailClosedConfig(const Json& dns, const QStringList& rules, int controllerPort,
                                  const QString& secret, int mixedPort) {
    Json ruleLines = Json::array();
    for (const QString& rule : rules) {
        // The block's own final rule decides; a MATCH of the user's would open everything.
        if (rule.trimmed().toUpper().startsWith(QLatin1String("MATCH"))) {
            continue;
        }
        ruleLines.push_back(rule.toStdString());
    }
    for (const QString& line : localNetworkDirectRules()) {
        ruleLines.push_back(line.toStdString());
    }
    ruleLines.push_back("MATCH,REJECT");

    Json config = Json::object();
    config["mixed-port"] = mixedPort;
    config["mode"] = "rule";
    config["log-level"] = "warning";
    config["external-controller"] = "127.0.0.1:" + std::to_string(controllerPort);
    config["secret"] = secret.toStdString();
    config["allow-lan"] = false;
    config["tun"] = Json{{"enable", true},
                         {"stack", "gvisor"},
                         {"auto-route", true},
                         {"auto-detect-interface", true},
                         {"dns-hijack", Json::array({"any:53"})}};
    config["dns"] = dns;
    config["proxies"] = Json::array();
    config["proxy-groups"] = Json::array();
    config["rules"] = std::move(ruleLines);
    return toJsonText(config);
}

} // namespace tarvel
