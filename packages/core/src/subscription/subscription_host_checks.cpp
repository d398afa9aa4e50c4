#include "subscription/subscription_host_checks.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

namespace tarvel {

namespace {

QString stripBrackets(const QString& host) {
    if (host.size() >= 2 && host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        return host.mid(1, host.size() - 2);
    }
    return host;
}

// Four decimal parts 0-255 without leading zeros.
std::optional<std::array<int, 4>> strictDottedQuad(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) {
        return std::nullopt;
    }
    std::array<int, 4> out{};
    for (int i = 0; i < 4; ++i) {
        const QString& part = parts[i];
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.startsWith(QLatin1Char('0')))) {
            return std::nullopt;
        }
        for (QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                return std::nullopt;
            }
        }
        const int value = part.toInt();
        if (value > 255) {
            return std::nullopt;
        }
        out[i] = value;
    }
    return out;
}

bool isPrivateIpv4(const QString& text) {
    const auto quad = strictDottedQuad(text);
    if (!quad) {
        return false;
    }
    const auto [a, b, c, d] = *quad;
    (void)c;
    (void)d;
    return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) || (a == 169 && b == 254);
}

// Plain hexadecimal digits only (no sign, blank or "0x"), at most `maxDigits` of them.
std::optional<std::uint32_t> parseHex(const QString& text, qsizetype maxDigits) {
    if (text.isEmpty() || text.size() > maxDigits) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        int digit = -1;
        if (u >= u'0' && u <= u'9') {
            digit = u - u'0';
        } else if (u >= u'a' && u <= u'f') {
            digit = u - u'a' + 10;
        } else if (u >= u'A' && u <= u'F') {
            digit = u - u'A' + 10;
        }
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + std::uint32_t(digit);
    }
    return value;
}

bool isLanIpv6(const QString& text) {
    for (const char* prefix : {"::ffff:", "0:0:0:0:0:ffff:"}) {
        if (text.startsWith(QLatin1StringView(prefix))) {
            const QString rest = text.mid(qsizetype(qstrlen(prefix)));
            if (rest.contains(QLatin1Char('.'))) {
                return isPrivateIpv4(rest);
            }
            const QStringList groups = rest.split(QLatin1Char(':'));
            if (groups.size() != 2) {
                return false;
            }
            const auto high = parseHex(groups[0], 4);
            const auto low = parseHex(groups[1], 4);
            if (!high || !low) {
                return false;
            }
            return isPrivateIpv4(QStringLiteral("%1.%2.%3.%4")
                                     .arg(*high >> 8)
                                     .arg(*high & 0xff)
                                     .arg(*low >> 8)
                                     .arg(*low & 0xff));
        }
    }
    for (const QString& group : text.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const auto value = parseHex(group, 8);
        if (!value) {
            return false;
        }
        return (*value & 0xffc0) == 0xfe80 || (*value & 0xfe00) == 0xfc00;
    }
    return false;
}

} // namespace

QString rawAddressHost(const QString& address) {
    static const QRegularExpression authority(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://([^/?#]*)"));
    const auto match = authority.match(address);
    if (!match.hasMatch()) {
        return {};
    }
    QString hostPort = match.captured(1);
    const qsizetype at = hostPort.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        hostPort = hostPort.mid(at + 1);
    }
    if (hostPort.startsWith(QLatin1Char('['))) {
        const qsizetype close = hostPort.indexOf(QLatin1Char(']'));
        return close < 0 ? hostPort : hostPort.left(close + 1);
    }
    const qsizetype colon = hostPort.indexOf(QLatin1Char(':'));
    return colon < 0 ? hostPort : hostPort.left(colon);
}

bool isUnprotectedSubscriptionUrl(const QString& address) {
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    const auto match = scheme.match(address);
    return match.hasMatch() && match.captured(1).toLower() == QLatin1String("http") &&
           !isLoopbackHost(rawAddressHost(address));
}

bool isUnprotectedSubscriptionUrl(const QUrl& address) {
    return address.scheme().toLower() == QLatin1String("http") && !isLoopbackHost(address.host());
}

bool isLoopbackHost(const QString& host) {
    const QString h = stripBrackets(host.trimmed().toLower());
    if (h == QLatin1String("localhost") || h == QLatin1String("::1") || h == QLatin1String("0:0:0:0:0:0:0:1")) {
        return true;
    }
    const auto quad = strictDottedQuad(h);
    return quad && (*quad)[0] == 127;
}

bool isLanHost(const QString& host) {
    QString h = host.trimmed().toLower();
    if (h.endsWith(QLatin1Char('.'))) {
        h.chop(1);
    }
    h = stripBrackets(h);
    if (h.isEmpty() || isLoopbackHost(h)) {
        return false;
    }
    if (h == QLatin1String("local")) {
        return true;
    }
    for (const char* suffix : {".local", ".lan", ".localdomain", ".home.arpa"}) {
        if (h.endsWith(QLatin1StringView(suffix))) {
            return true;
        }
    }
    const qsizetype zone = h.indexOf(QLatin1Char('%'));
    if (zone >= 0) {
        h = h.left(zone);
    }
    return h.contains(QLatin1Char(':')) ? isLanIpv6(h) : isPrivateIpv4(h);
}

} // namespace tarvel
