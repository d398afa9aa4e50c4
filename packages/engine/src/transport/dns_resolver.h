#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tarvel {

/// How a resolver is reached: DNS over HTTPS, DNS over TLS or plain UDP DNS.
enum class DnsResolverKind { doh, dot, udp };

/// The value's name ("doh", "dot", "udp"), used wherever the kind is stored or compared.
[[nodiscard]] QString dnsResolverKindName(DnsResolverKind kind);
/// The kind with exactly that name, or none.
[[nodiscard]] std::optional<DnsResolverKind> dnsResolverKindFromName(const QString& name);
/// "DnsResolverKind." followed by the value's name.
[[nodiscard]] QString toString(DnsResolverKind kind);

/// One DNS resolver. For udp and dot the address is a host or IP with an optional ":port";
/// for doh it is an https URL.
struct DnsResolver {
    DnsResolverKind kind = DnsResolverKind::udp;
    QString address;

    /// Whether the resolver can be used at all (see dedupResolvers, which drops the others).
    [[nodiscard]] bool isValid() const;

    bool operator==(const DnsResolver&) const = default;
};

/// The valid resolvers of `resolvers`, each once, in order of first appearance. Two resolvers are
/// the same when their kind matches and their addresses match trimmed, in lower case and without
/// a trailing ":53".
[[nodiscard]] QList<DnsResolver> dedupResolvers(const QList<DnsResolver>& resolvers);

} // namespace tarvel
