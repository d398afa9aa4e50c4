#include "transport/dns_resolver.h"

#include <QSet>
#include <QUrl>

namespace tarvel {

QString dnsResolverKindName(DnsResolverKind kind) {
    switch (kind) {
    case DnsResolverKind::doh:
        return QStringLiteral("doh");
    case DnsResolverKind::dot:
        return QStringLiteral("dot");
    case DnsResolverKind::udp:
        return QStringLiteral("udp");
    }
    return QStringLiteral("udp");
}

std::optional<DnsResolverKind> dnsResolverKindFromName(const QString& name) {
    for (auto kind : {DnsResolverKind::doh, DnsResolverKind::dot, DnsResolverKind::udp}) {
        if (name == dnsResolverKindName(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

QString toString(DnsResolverKind kind) {
    return QStringLiteral("DnsResolverKind.") + dnsResolverKindName(kind);
}

namespace {

bool isPortNumber(QStringView text) {
    if (text.isEmpty() || text.size() > 10) {
        return false;
    }
    qint64 value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
        value = value * 10 + (c.unicode() - '0');
    }
    return value >= 1 && value <= 65535;
}

} // namespace

bool DnsResolver::isValid() const {
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty()) {
        return false;
    }
    if (kind == DnsResolverKind::doh) {
        const QUrl url(trimmed, QUrl::StrictMode);
        return url.isValid() && url.scheme().toLower() == QLatin1String("https") && !url.host().isEmpty();
    }
    const qsizetype colon = trimmed.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) {
        return true;
    }
    return colon > 0 && isPortNumber(QStringView(trimmed).mid(colon + 1));
}

QList<DnsResolver> dedupResolvers(const QList<DnsResolver>& resolvers) {
    QList<DnsResolver> kept;
    QSet<QString> seen;
    for (const auto& resolver : resolvers) {
        if (!resolver.isValid()) {
            continue;
        }
        QString address = resolver.address.trimmed().toLower();
        if (address.endsWith(QLatin1String(":53"))) {
            address.chop(3);
        }
        const QString key = dnsResolverKindName(resolver.kind) + QLatin1Char('|') + address;
        if (!seen.contains(key)) {
            seen.insert(key);
            kept.append(resolver);
        }
    }
    return kept;
}

} // namespace tarvel
