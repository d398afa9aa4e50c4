#pragma once

#include "base/yaml_json.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <string>

namespace tarvel {

/// Keys never taken from a subscription: each would hand control of the root core (or a
/// resolver bound by it) to whoever can reach it.
inline constexpr std::array<const char*, 10> kRemovedSubscriptionKeys = {
    "external-controller",      "external-controller-tls",  "external-ui",
    "external-ui-name",         "external-ui-url",          "secret",
    "bind-address",             "external-controller-unix", "external-controller-pipe",
    "external-doh-server",
};

/// Listener keys dropped when the application sets its own mixed port.
inline constexpr std::array<const char*, 6> kListenerKeys = {
    "port", "socks-port", "redir-port", "tproxy-port", "mixed-port", "listeners",
};

/// Ranges that never enter the tunnel: the machine, the LAN, link-local, multicast, broadcast.
inline constexpr std::array<const char*, 11> kLocalNetworkRanges = {
    "127.0.0.0/8",    "10.0.0.0/8",         "172.16.0.0/12", "192.168.0.0/16",
    "169.254.0.0/16", "224.0.0.0/4",        "255.255.255.255/32", "::1/128",
    "fc00::/7",       "fe80::/10",          "ff00::/8",
};

/// The address that every inbound kept from a subscription is bound to.
inline constexpr const char* kLoopbackListen = "127.0.0.1";

/// Turns a subscription's configuration (YAML or JSON text) into the JSON text loaded into the
/// core: the subscription's controller, UI, secret and bind keys are removed, the application's
/// own controller address and secret are set, the LAN is shut out, every inbound the document
/// keeps is bound to loopback, and a "rules" list gets the local-network rules in front.
/// With `mixedPort` the subscription's listeners are replaced by that one port.
/// Throws EngineException "config_invalid" when the text does not parse, is too large to expand
/// safely, or its top level is not a mapping.
[[nodiscard]] std::string buildRuntimeConfig(int controllerPort, const QString& secret, const QString& configText,
                                             std::optional<int> mixedPort = std::nullopt);

/// The same from a document already parsed (the subscription's value, taken by value so a caller
/// that owns it can move it in), answering the mapping itself. Throws "config_invalid" when the
/// document is neither a mapping nor null.
[[nodiscard]] Json buildRuntimeConfigFrom(int controllerPort, const QString& secret, Json document,
                                          std::optional<int> mixedPort = std::nullopt);

/// The 11 rule lines that send local-network traffic direct, e.g. "IP-CIDR,127.0.0.0/8,DIRECT,no-resolve".
[[nodiscard]] QStringList localNetworkDirectRules();

} // namespace tarvel
