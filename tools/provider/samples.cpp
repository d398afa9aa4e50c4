#include "samples.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tarvel::provider {

namespace {

// Three servers on loopback: the stand-in core never leaves this machine. A local mixed port, as
// many subscriptions carry: the session keeps it (off macOS the TUN of the stand-in core captures
// nothing, so this port is how traffic reaches the core).
const QByteArray kSmall =
    "mixed-port: 7890\n"
    "proxies:\n"
    "  - {name: Amsterdam, type: ss, server: 127.0.0.1, port: 8388, cipher: aes-128-gcm, password: stand-in}\n"
    "  - {name: Frankfurt, type: ss, server: 127.0.0.1, port: 8389, cipher: aes-128-gcm, password: stand-in}\n"
    "  - {name: Helsinki, type: ss, server: 127.0.0.1, port: 8390, cipher: aes-128-gcm, password: stand-in}\n"
    "proxy-groups:\n"
    "  - {name: Proxy, type: select, proxies: [Auto, Amsterdam, Frankfurt, Helsinki, DIRECT]}\n"
    "  - {name: Auto, type: url-test, proxies: [Amsterdam, Frankfurt, Helsinki], "
    "url: 'http://www.gstatic.com/generate_204', interval: 300}\n"
    "rules:\n"
    "  - DOMAIN-SUFFIX,local,DIRECT\n"
    "  - IP-CIDR,127.0.0.0/8,DIRECT,no-resolve\n"
    "  - IP-CIDR,192.168.0.0/16,DIRECT,no-resolve\n"
    "  - MATCH,Proxy\n";

const QByteArray kYaml = "text/yaml; charset=utf-8";

// The emergency DNS tunnel the tunnel sample offers: a SOCKS5 egress behind one UDP resolver.
QByteArray tunnelFallback() {
    const QJsonObject config{
        {"domain", "t.example.com"},
        {"pubkey", QString(64, QLatin1Char('a'))},
        {"resolvers", QJsonArray{QJsonObject{{"kind", "udp"}, {"address", "10.0.0.1:53"}}}},
        {"mode", "egress"},
    };
    return QJsonDocument(config).toJson(QJsonDocument::Compact).toBase64(QByteArray::Base64UrlEncoding |
                                                                         QByteArray::OmitTrailingEquals);
}

// The same tunnel as a transport for Amsterdam itself: while it carries the session, the
// application's recovery tries Amsterdam (127.0.0.1:8388) directly to find the normal way back.
QByteArray directTunnelFallback() {
    const QJsonObject config{
        {"domain", "t.example.com"},
        {"pubkey", QString(64, QLatin1Char('a'))},
        {"resolvers", QJsonArray{QJsonObject{{"kind", "udp"}, {"address", "10.0.0.1:53"}}}},
        {"mode", "transport"},
        {"outbound", QJsonObject{{"type", "ss"},
                                 {"server", "127.0.0.1"},
                                 {"port", 8388},
                                 {"cipher", "aes-128-gcm"},
                                 {"password", "stand-in"}}},
    };
    return QJsonDocument(config).toJson(QJsonDocument::Compact).toBase64(QByteArray::Base64UrlEncoding |
                                                                         QByteArray::OmitTrailingEquals);
}

Answer yaml(QByteArray body, QList<QPair<QByteArray, QByteArray>> headers) {
    headers.prepend({"Content-Type", kYaml});
    return Answer{200, std::move(headers), std::move(body)};
}

// The small document padded with a comment to exactly one byte past the limit.
QByteArray oversizeBody() {
    QByteArray body = kSmall + "# ";
    body += QByteArray(kOversizeBody - body.size() - 1, 'x');
    body += '\n';
    return body;
}

// Nine levels of nine aliases each: a billion strings once expanded.
QByteArray aliasBomb() {
    QByteArray out = "a0: &a0 [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
    for (int level = 1; level <= 9; ++level) {
        const QByteArray previous = "*a" + QByteArray::number(level - 1);
        out += "a" + QByteArray::number(level) + ": &a" + QByteArray::number(level) + " [";
        for (int i = 0; i < 9; ++i) {
            out += (i ? ", " : "") + previous;
        }
        out += "]\n";
    }
    out += "proxies: [*a9]\n";
    return out;
}

QByteArray deepDocument() {
    constexpr int kLevels = 100000;
    return "proxies: " + QByteArray(kLevels, '[') + QByteArray(kLevels, ']') + "\n";
}

// Bytes of every value from a fixed generator: the same sample on every run.
QByteArray binaryBody() {
    QByteArray out(64 * 1024, Qt::Uninitialized);
    quint32 state = 2463534242u;
    for (char& byte : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state & 0xff);
    }
    return out;
}

// 100,000 servers that still fit the size limit: one short line each, named in base 36.
QByteArray manyServers() {
    constexpr int kServers = 100000;
    QByteArray out = "proxies:\n";
    out.reserve(kServers * 52 + 64);
    for (int i = 0; i < kServers; ++i) {
        out += "- {name: s" + QByteArray::number(i, 36).rightJustified(4, '0') +
               ", type: http, server: '::1', port: 1}\n";
    }
    return out;
}

} // namespace

QList<Sample> samples() {
    return {
        {QStringLiteral("/sub/small"), QStringLiteral("small: three servers, a few rules")},
        {QStringLiteral("/sub/large"), QStringLiteral("large: 3000 servers in 30 groups, 30000 rules")},
        {QStringLiteral("/sub/refused"), QStringLiteral("refused: expired, with the account page")},
        {QStringLiteral("/sub/quota"), QStringLiteral("quota: traffic used and an expiry two days ahead")},
        {QStringLiteral("/sub/tunnel"), QStringLiteral("tunnel: the small one with an emergency DNS tunnel")},
        {QStringLiteral("/sub/tunnel-direct"),
         QStringLiteral("tunnel-direct: the tunnel one carrying Amsterdam, which the recovery tries directly")},
        {QStringLiteral("/hostile/oversize"), QStringLiteral("hostile: a body one byte over the 5 MiB limit")},
        {QStringLiteral("/hostile/trickle"), QStringLiteral("hostile: a short document, a byte a second")},
        {QStringLiteral("/hostile/html"), QStringLiteral("hostile: an HTML page with status 200")},
        {QStringLiteral("/hostile/alias-bomb"), QStringLiteral("hostile: aliases that expand to a billion nodes")},
        {QStringLiteral("/hostile/deep"), QStringLiteral("hostile: a document nested 100,000 levels deep")},
        {QStringLiteral("/hostile/binary"), QStringLiteral("hostile: 64 KiB of binary data")},
        {QStringLiteral("/hostile/redirect-loop"), QStringLiteral("hostile: a redirect to itself")},
        {QStringLiteral("/hostile/redirect-scheme"), QStringLiteral("hostile: a redirect to a file: address")},
        {QStringLiteral("/hostile/userinfo-negative"), QStringLiteral("hostile: the small one, negative quota counts")},
        {QStringLiteral("/hostile/userinfo-huge"), QStringLiteral("hostile: the small one, quota counts past 64 bits")},
        {QStringLiteral("/hostile/userinfo-malformed"), QStringLiteral("hostile: the small one, unreadable quota counts")},
        {QStringLiteral("/hostile/refusal-page"), QStringLiteral("hostile: a refusal whose account page is javascript:")},
        {QStringLiteral("/hostile/many"), QStringLiteral("hostile: 100,000 servers")},
    };
}

namespace {

// The hostile samples: what a broken or malicious provider may send.
Answer hostileAnswer(const QString& name) {
    if (name == u"oversize") {
        static const QByteArray body = oversizeBody();
        return yaml(body, {{"profile-title", "Hostile oversize"}});
    }
    if (name == u"trickle") {
        // Short, so that a byte a second still ends within the client's time limit.
        Answer answer = yaml("proxies: [{name: slow, type: http}]\n", {{"profile-title", "Hostile trickle"}});
        answer.bytesPerSecond = 1;
        return answer;
    }
    if (name == u"html") {
        return Answer{200,
                      {{"Content-Type", "text/html; charset=utf-8"}},
                      "<!DOCTYPE html>\n<html><head><title>Sign in</title></head><body><form>proxies: rules:</form>"
                      "</body></html>\n"};
    }
    if (name == u"alias-bomb") {
        return yaml(aliasBomb(), {{"profile-title", "Hostile alias bomb"}});
    }
    if (name == u"deep") {
        static const QByteArray body = deepDocument();
        return yaml(body, {{"profile-title", "Hostile deep"}});
    }
    if (name == u"binary") {
        static const QByteArray body = binaryBody();
        return Answer{200, {{"Content-Type", "application/octet-stream"}}, body};
    }
    if (name == u"redirect-loop") {
        return Answer{302, {{"Location", "/hostile/redirect-loop"}}, {}};
    }
    if (name == u"redirect-scheme") {
        return Answer{302, {{"Location", "file:///etc/passwd"}}, {}};
    }
    if (name == u"userinfo-negative") {
        return yaml(kSmall, {{"profile-title", "Hostile negative quota"},
                             {"subscription-userinfo", "upload=-1024; download=-5; total=-1; expire=-7"}});
    }
    if (name == u"userinfo-huge") {
        return yaml(kSmall, {{"profile-title", "Hostile huge quota"},
                             {"subscription-userinfo", "upload=99999999999999999999999; download=9223372036854775807; "
                                                       "total=9223372036854775807; expire=99999999999999"}});
    }
    if (name == u"userinfo-malformed") {
        return yaml(kSmall, {{"profile-title", "Hostile malformed quota"},
                             {"subscription-userinfo", "upload=ten; download=; total=1e9; expire=tomorrow;;=;garbage"}});
    }
    if (name == u"refusal-page") {
        return yaml("proxies: []\n", {{"profile-title", "Hostile refusal"},
                                      {"x-subscription-expired", "true"},
                                      {"profile-web-page-url", "javascript:alert(document.cookie)"}});
    }
    if (name == u"many") {
        static const QByteArray body = manyServers();
        return yaml(body, {{"profile-title", "Hostile many"}});
    }
    return Answer{404, {{"Content-Type", "text/plain; charset=utf-8"}}, "not found\n"};
}

} // namespace

QByteArray largeConfig(int proxies, int rules) {
    constexpr int kRegions = 30;
    QByteArray out;
    out.reserve(proxies * 110 + rules * 44 + proxies * 12 * 2 + 4096);
    auto node = [](int i) { return QByteArray("Node ") + QByteArray::number(i + 1).rightJustified(4, '0'); };
    out += "proxies:\n";
    for (int i = 0; i < proxies; ++i) {
        out += "  - {name: '" + node(i) + "', type: ss, server: 127.0.0.1, port: " +
               QByteArray::number(20000 + i % 20000) + ", cipher: aes-128-gcm, password: stand-in}\n";
    }
    out += "proxy-groups:\n  - name: Proxy\n    type: select\n    proxies: [Auto";
    for (int r = 0; r < kRegions; ++r) {
        out += ", 'Region " + QByteArray::number(r + 1).rightJustified(2, '0') + "'";
    }
    out += ", DIRECT]\n  - name: Auto\n    type: url-test\n    url: 'http://www.gstatic.com/generate_204'\n"
           "    interval: 300\n    proxies: [";
    for (int i = 0; i < proxies; ++i) {
        out += (i ? ", '" : "'") + node(i) + "'";
    }
    out += "]\n";
    for (int r = 0; r < kRegions; ++r) {
        out += "  - name: 'Region " + QByteArray::number(r + 1).rightJustified(2, '0') +
               "'\n    type: select\n    proxies: [";
        bool first = true;
        for (int i = r; i < proxies; i += kRegions) {
            out += (first ? "'" : ", '") + node(i) + "'";
            first = false;
        }
        out += "]\n";
    }
    out += "rules:\n";
    for (int i = 0; i + 1 < rules; ++i) {
        const QByteArray n = QByteArray::number(i);
        switch (i % 3) {
        case 0:
            out += "  - DOMAIN-SUFFIX,service" + n + ".example,Proxy\n";
            break;
        case 1:
            out += "  - DOMAIN,host" + n + ".example,DIRECT\n";
            break;
        default:
            out += "  - IP-CIDR,10." + QByteArray::number((i / 256) % 256) + "." + QByteArray::number(i % 256) +
                   ".0/24,DIRECT,no-resolve\n";
            break;
        }
    }
    out += "  - MATCH,Proxy\n";
    return out;
}

Answer answerFor(const QString& path, const QString& base, const QDateTime& now) {
    const QByteArray account = (base + QStringLiteral("/account")).toUtf8();
    if (path == u"/sub/small") {
        return yaml(kSmall, {{"profile-title", "Stand-in small"}, {"profile-update-interval", "24"}});
    }
    if (path == u"/sub/tunnel") {
        return yaml(kSmall, {{"profile-title", "Stand-in tunnel"}, {"x-app-fallback", tunnelFallback()}});
    }
    if (path == u"/sub/tunnel-direct") {
        return yaml(kSmall, {{"profile-title", "Stand-in tunnel direct"}, {"x-app-fallback", directTunnelFallback()}});
    }
    if (path == u"/sub/large") {
        static const QByteArray large = largeConfig(3000, 30000);
        return yaml(large, {{"profile-title", "Stand-in large"}, {"profile-update-interval", "12"}});
    }
    if (path == u"/sub/refused") {
        // No usable server and the provider's reason in its headers.
        return yaml("proxies: []\n", {{"profile-title", "Stand-in refused"},
                                      {"x-subscription-expired", "true"},
                                      {"profile-web-page-url", account}});
    }
    if (path == u"/sub/quota") {
        const qint64 expire = now.addDays(2).toSecsSinceEpoch();
        const QByteArray userinfo = "upload=2147483648; download=6442450944; total=10737418240; expire=" +
                                    QByteArray::number(expire);
        return yaml(kSmall, {{"profile-title", "Stand-in quota"},
                             {"subscription-userinfo", userinfo},
                             {"profile-web-page-url", account}});
    }
    if (path.startsWith(u"/hostile/")) {
        return hostileAnswer(path.mid(9));
    }
    if (path == u"/account") {
        return Answer{200,
                      {{"Content-Type", "text/html; charset=utf-8"}},
                      "<!doctype html><title>Stand-in provider</title><p>The stand-in provider's account page.</p>\n"};
    }
    if (path == u"/" || path.isEmpty()) {
        QByteArray index = "Stand-in subscription provider. Subscriptions:\n";
        for (const Sample& sample : samples()) {
            index += "  " + (base + sample.path).toUtf8() + "  (" + sample.description.toUtf8() + ")\n";
        }
        return Answer{200, {{"Content-Type", "text/plain; charset=utf-8"}}, index};
    }
    return Answer{404, {{"Content-Type", "text/plain; charset=utf-8"}}, "not found\n"};
}

} // namespace tarvel::provider
