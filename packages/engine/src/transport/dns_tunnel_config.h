#pragma once

#include "base/yaml_json.h"
#include "transport/dns_resolver.h"

#include <QList>
#include <QString>

#include <optional>

namespace tarvel {

/// `transport`: the tunnel is a plain stream to the proxy server that `outbound` describes.
/// `egress`: the tunnel's far end is itself a SOCKS5 or Shadowsocks proxy.
enum class DnsTunnelMode { transport, egress };
enum class DnsTunnelEgressType { socks5, shadowsocks };

[[nodiscard]] QString dnsTunnelModeName(DnsTunnelMode mode);
[[nodiscard]] std::optional<DnsTunnelMode> dnsTunnelModeFromName(const QString& name);
/// "DnsTunnelMode." followed by the value's name.
[[nodiscard]] QString toString(DnsTunnelMode mode);

[[nodiscard]] QString dnsTunnelEgressTypeName(DnsTunnelEgressType type);
/// "DnsTunnelEgressType." followed by the value's name.
[[nodiscard]] QString toString(DnsTunnelEgressType type);

/// The proxy at the tunnel's far end in egress mode. The password is a secret: it goes into the
/// core configuration only, never into a log or a text form.
struct DnsTunnelEgress {
    DnsTunnelEgressType type = DnsTunnelEgressType::socks5;
    std::optional<QString> cipher;
    std::optional<QString> password;

    bool operator==(const DnsTunnelEgress&) const = default;
};

/// The emergency DNS-tunnel settings, as a subscription provider delivers them.
struct DnsTunnelConfig {
    QString domain;
    /// The tunnel server's public key, 64 hexadecimal characters.
    QString pubkey;
    /// Tried in this order.
    QList<DnsResolver> resolvers;
    /// TLS fingerprint name for doh and dot resolvers.
    std::optional<QString> utls;
    DnsTunnelMode mode = DnsTunnelMode::egress;
    /// A proxy in the core's proxy format (transport mode); always a JSON object when present.
    std::optional<Json> outbound;
    DnsTunnelEgress egress;

    /// Throws DnsTunnelException invalidConfig naming the first rule that fails.
    void validate() const;

    [[nodiscard]] DnsTunnelConfig withResolvers(QList<DnsResolver> list) const {
        DnsTunnelConfig copy = *this;
        copy.resolvers = std::move(list);
        return copy;
    }

    bool operator==(const DnsTunnelConfig&) const = default;
};

/// The stored JSON object: "domain", "pubkey", "resolvers", "utls" (when not empty), "mode",
/// "outbound" (when present), "egress".
[[nodiscard]] Json dnsTunnelConfigToJson(const DnsTunnelConfig& config);

/// Reads the JSON object (null or any non-object gives none); does not validate.
[[nodiscard]] std::optional<DnsTunnelConfig> dnsTunnelConfigFromJson(const Json& json);

/// The configuration carried base64-encoded (either alphabet, padding optional) in a subscription
/// response header, or none when anything about it is wrong or it does not validate. Never fails.
[[nodiscard]] std::optional<DnsTunnelConfig> decodeDnsTunnelFallbackHeader(const std::optional<QString>& header);

/// The two resolvers used when a stored configuration names none.
[[nodiscard]] QList<DnsResolver> builtInDnsTunnelResolvers();

} // namespace tarvel
