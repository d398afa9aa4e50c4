#include "subscription/subscription_links.h"

#include <QByteArray>
#include <QRegularExpression>

namespace tarvel {

namespace {

bool isWebScheme(const QString& scheme) {
    const QString lower = scheme.toLower();
    return lower == QLatin1String("http") || lower == QLatin1String("https");
}

QString decodeFormComponent(QByteArray encoded) {
    encoded.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(encoded));
}

} // namespace

std::optional<QUrl> parseAddress(const QString& text) {
    QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

std::optional<QString> formQueryParameter(const QUrl& url, const QString& name) {
    if (!url.hasQuery()) {
        return std::nullopt;
    }
    const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    for (const QByteArray& pair : query.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        const QByteArray key = eq < 0 ? pair : pair.left(eq);
        if (decodeFormComponent(key) == name) {
            return eq < 0 ? QString() : decodeFormComponent(pair.mid(eq + 1));
        }
    }
    return std::nullopt;
}

std::optional<DeepLinkAddSubscription> parseSubscriptionDeepLink(const QUrl& link, const QString& scheme) {
    if (scheme.isEmpty() || link.scheme().toLower() != scheme.toLower()) {
        return std::nullopt;
    }
    QString target = link.host();
    if (target.isEmpty()) {
        const QStringList segments = link.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        target = segments.isEmpty() ? QString() : segments.first();
    }
    if (target.toLower() != QLatin1String("add")) {
        return std::nullopt;
    }
    const auto value = formQueryParameter(link, QStringLiteral("url"));
    if (!value || value->isEmpty()) {
        return std::nullopt;
    }
    const auto address = parseAddress(*value);
    if (!address || !isWebScheme(address->scheme()) || address->host().isEmpty()) {
        return std::nullopt;
    }
    return DeepLinkAddSubscription{*address};
}

std::optional<QString> subscriptionLinkDisplayHost(const QUrl& address) {
    const QString host = address.host();
    if (host.isEmpty()) {
        return std::nullopt;
    }
    return host;
}

std::optional<QUrl> parseSubscriptionQrPayload(const QString& text, const std::optional<QString>& scheme) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const auto parsed = parseAddress(trimmed);
    if (!parsed || parsed->scheme().isEmpty()) {
        return std::nullopt;
    }
    if (scheme && !scheme->isEmpty() && scheme->toLower() == parsed->scheme().toLower()) {
        // A link of the brand's scheme is a deep link or nothing.
        if (auto link = parseSubscriptionDeepLink(*parsed, *scheme)) {
            return link->url;
        }
        return std::nullopt;
    }
    if (!isWebScheme(parsed->scheme()) || parsed->host().isEmpty()) {
        return std::nullopt;
    }
    return parsed;
}

bool isSingleServerLink(const QString& text) {
    static const QStringList schemes{
        QStringLiteral("vless"),    QStringLiteral("vmess"),     QStringLiteral("trojan"), QStringLiteral("ss"),
        QStringLiteral("ssr"),      QStringLiteral("hysteria"),  QStringLiteral("hysteria2"),
        QStringLiteral("hy2"),      QStringLiteral("tuic"),      QStringLiteral("socks"),  QStringLiteral("socks5"),
    };
    // Read the scheme by its syntax alone: share links carry base64 or user data where a host would
    // be, which a strict address parser refuses.
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    const auto match = scheme.match(text.trimmed());
    return match.hasMatch() && schemes.contains(match.captured(1).toLower());
}

} // namespace tarvel
