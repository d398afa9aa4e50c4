#pragma once

#include <QString>
#include <QUrl>

namespace tarvel {

/// True for plain http to a host other than loopback (it needs the user's consent). `address` is
/// the text as the user gave it: the host is read from it as written, so an address such as
/// http://127.000.0.1 is not taken for loopback.
[[nodiscard]] bool isUnprotectedSubscriptionUrl(const QString& address);
/// The same for an address already parsed (a redirect target).
[[nodiscard]] bool isUnprotectedSubscriptionUrl(const QUrl& address);

/// "localhost", ::1 in its two spellings (brackets allowed), or a strict dotted quad 127.x.x.x.
[[nodiscard]] bool isLoopbackHost(const QString& host);

/// A name or address on the local network: .local, .lan, .localdomain, .home.arpa names, private
/// and link-local IPv4, IPv4-mapped IPv6 of those, link-local and unique-local IPv6.
[[nodiscard]] bool isLanHost(const QString& host);

/// The host part of an address exactly as written (brackets of an IPv6 literal kept); empty when
/// the text has no authority.
[[nodiscard]] QString rawAddressHost(const QString& address);

} // namespace tarvel
