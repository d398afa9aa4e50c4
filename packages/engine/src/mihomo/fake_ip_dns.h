#pragma once

#include "base/yaml_json.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace tarvel {

/// A callback that takes one log line.
using ConfigLogFn = std::function<void(const QString&)>;

inline constexpr const char* kFakeIpRange = "198.18.0.1/16";
inline constexpr std::array<const char*, 5> kFakeIpFilter = {
    "+.lan", "+.local", "+.localdomain", "+.home.arpa", "localhost",
};
/// The resolver lists of a DNS block in which "system" stands for the host's own resolvers.
inline constexpr std::array<const char*, 4> kSystemSentinelKeys = {
    "nameserver", "direct-nameserver", "proxy-server-nameserver", "fallback",
};

/// The fake-IP DNS block, keys in order: "enable", "listen" (only when given), "enhanced-mode",
/// "ipv6", "fake-ip-range", "fake-ip-filter", "nameserver".
[[nodiscard]] Json fakeIpDnsBlock(const QStringList& nameservers, const std::optional<QString>& listen = std::nullopt);

/// Gives `config` a DNS block: the default one when it has none (a null "dns" counts as none);
/// a subscription block without nameservers gets the default's nameservers; any other block stays
/// as it came. Logs to `log` when a subscription's block is kept. Answers `config`.
Json& applyDefaultDns(Json& config, const Json& defaultDns, const ConfigLogFn& log = {});

/// Whether `dns` is a fake-IP block: a mapping with "enable" true and "enhanced-mode" "fake-ip"
/// (any case). Only such a block lets domain rules see every connection's name.
[[nodiscard]] bool dnsClassifiesByDomain(const Json& dns);

/// Replaces every "system" entry of the DNS block's resolver lists by `nameservers`, in order.
/// Does nothing when `nameservers` is empty or "dns" is not a mapping.
void replaceSystemDnsSentinels(Json& config, const QStringList& nameservers);

} // namespace tarvel
