#include "transport/dns_tunnel_config.h"
#include "transport/dns_tunnel_exception.h"
#include "transport/dns_tunnel_transport.h"

#include "test_support/async.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

const QString kKey = QStringLiteral("0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789abcdef");

DnsTunnelConfig validConfig() {
    DnsTunnelConfig config;
    config.domain = QStringLiteral("t.example.com");
    config.pubkey = kKey;
    config.resolvers = {{DnsResolverKind::udp, QStringLiteral("9.9.9.9:53")}};
    return config;
}

std::optional<DnsTunnelConfig> fromText(const char* json) { return dnsTunnelConfigFromJson(Json::parse(json)); }

QString base64Of(const std::string& text, QByteArray::Base64Options options) {
    return QString::fromLatin1(QByteArray::fromStdString(text).toBase64(options));
}

TEST(DnsTunnelConfigTest, JsonRoundTripKeepsKeyOrder) {
    DnsTunnelConfig config = validConfig();
    config.resolvers = {{DnsResolverKind::doh, QStringLiteral("https://dns.example/dns-query")},
                        {DnsResolverKind::dot, QStringLiteral("dns.example:853")},
                        {DnsResolverKind::udp, QStringLiteral("9.9.9.9:53")}};
    config.utls = QStringLiteral("Chrome");
    config.mode = DnsTunnelMode::transport;
    config.outbound = Json::parse(R"({"type":"vless","uuid":"u","server":"203.0.113.7","port":443})");
    config.egress = {DnsTunnelEgressType::shadowsocks, QStringLiteral("aes-256-gcm"), QStringLiteral("pw")};
    const Json json = dnsTunnelConfigToJson(config);
    EXPECT_EQ(toJsonText(json),
              R"({"domain":"t.example.com","pubkey":")" + kKey.toStdString() +
                  R"(","resolvers":[{"kind":"doh","address":"https://dns.example/dns-query"},)"
                  R"({"kind":"dot","address":"dns.example:853"},{"kind":"udp","address":"9.9.9.9:53"}],)"
                  R"("utls":"Chrome","mode":"transport","outbound":{"type":"vless","uuid":"u","server":"203.0.113.7",)"
                  R"("port":443},"egress":{"type":"shadowsocks","cipher":"aes-256-gcm","password":"pw"}})");
    EXPECT_EQ(dnsTunnelConfigFromJson(json), config);

    // An empty fingerprint and a socks5 egress write the short forms.
    DnsTunnelConfig plain = validConfig();
    plain.utls = QString();
    EXPECT_EQ(toJsonText(dnsTunnelConfigToJson(plain)),
              R"({"domain":"t.example.com","pubkey":")" + kKey.toStdString() +
                  R"(","resolvers":[{"kind":"udp","address":"9.9.9.9:53"}],"mode":"egress","egress":{"type":"socks5"}})");
    plain.resolvers.clear();
    EXPECT_EQ(dnsTunnelConfigToJson(plain)["resolvers"], Json::array());
}

TEST(DnsTunnelConfigTest, ReadingFillsDefaults) {
    const std::string head = R"({"domain":"t.example.com","pubkey":")" + kKey.toStdString() + "\"";
    auto read = [&](const std::string& rest) { return fromText((head + rest + "}").c_str()); };

    const auto bare = read("");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->resolvers, builtInDnsTunnelResolvers());
    EXPECT_EQ(bare->resolvers.size(), 2);
    for (const auto& r : bare->resolvers) {
        EXPECT_EQ(r.kind, DnsResolverKind::udp);
        EXPECT_TRUE(r.address.endsWith(QLatin1String(":53")));
    }
    EXPECT_EQ(bare->mode, DnsTunnelMode::egress);
    EXPECT_EQ(bare->egress, DnsTunnelEgress{});
    EXPECT_EQ(bare->utls, std::nullopt);
    EXPECT_EQ(bare->outbound, std::nullopt);

    const auto single = read(R"(,"resolvers":[],"resolver":{"kind":"dot","address":"dns.example:853"})");
    ASSERT_TRUE(single);
    EXPECT_EQ(single->resolvers, (QList<DnsResolver>{{DnsResolverKind::dot, QStringLiteral("dns.example:853")}}));

    const auto listed = read(R"(,"resolvers":[{"kind":"DoH","address":"1.1.1.1"},{"address":""},7,{"kind":"doh"},)"
                             R"({"address":" 8.8.8.8 "}],"resolver":{"address":"4.4.4.4"})");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->resolvers, (QList<DnsResolver>{{DnsResolverKind::udp, QStringLiteral("1.1.1.1")},
                                                     {DnsResolverKind::udp, QStringLiteral(" 8.8.8.8 ")}}));

    const auto odd = read(R"(,"mode":"Transport","utls":"","outbound":"vless://x","egress":{"type":"Shadowsocks"})");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->mode, DnsTunnelMode::egress);
    EXPECT_EQ(odd->utls, std::nullopt);
    EXPECT_EQ(odd->outbound, std::nullopt);
    EXPECT_EQ(odd->egress.type, DnsTunnelEgressType::socks5);

    const auto ss = read(R"(,"egress":{"type":"shadowsocks","cipher":"aes-128-gcm","password":5})");
    ASSERT_TRUE(ss);
    EXPECT_EQ(ss->egress, (DnsTunnelEgress{DnsTunnelEgressType::shadowsocks, QStringLiteral("aes-128-gcm"), QString()}));
    try {
        ss->validate();
        ADD_FAILURE() << "validated without a password";
    } catch (const DnsTunnelException& e) {
        EXPECT_EQ(e.toString(), QStringLiteral("DnsTunnelException(DnsTunnelError.invalidConfig, shadowsocks cipher/password)"));
    }

    // Domain and key are taken as they stand, and both must be non-empty texts.
    const auto spaced = fromText(R"({"domain":" t.example.com ","pubkey":"k"})");
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->domain, QStringLiteral(" t.example.com "));
    for (const char* json : {R"({"pubkey":"k"})", R"({"domain":"d","pubkey":""})", R"({"domain":1,"pubkey":"k"})",
                             R"([{"domain":"d","pubkey":"k"}])", "null", R"("text")"}) {
        EXPECT_EQ(fromText(json), std::nullopt) << json;
    }
}

TEST(DnsTunnelConfigTest, ValidationFailuresInOrder) {
    const auto withDomain = [](const char* d) { auto c = validConfig(); c.domain = QString::fromUtf8(d); return c; };
    const std::string label63(63, 'a');
    const std::string label64(64, 'a');
    std::string longDomain; // 254 characters
    while (longDomain.size() < 250) {
        longDomain += "abcdefghi.";
    }
    longDomain += "abcd";
    const struct {
        const char* name;
        DnsTunnelConfig config;
        const char* detail; // nullptr: valid
    } cases[] = {
        {"valid", validConfig(), nullptr},
        {"padded values are judged trimmed",
         [] { auto c = validConfig(); c.domain = " t.example.com\n"; c.pubkey = "\t" + kKey + " "; return c; }(), nullptr},
        {"63-character label", withDomain((label63 + ".example.com").c_str()), nullptr},
        {"64-character label", withDomain((label64 + ".example.com").c_str()), "domain"},
        {"254 characters", withDomain(longDomain.c_str()), "domain"},
        {"label ends in a hyphen", withDomain("t-.example.com"), "domain"},
        {"label starts with a hyphen", withDomain("-t.example.com"), "domain"},
        {"last label has a digit", withDomain("t.example.c0m"), "domain"},
        {"single label", withDomain("localhost"), "domain"},
        {"trailing dot", withDomain("t.example.com."), "domain"},
        {"empty domain", withDomain(""), "domain"},
        {"domain with a line break inside", withDomain("t.example.com\nx.example.com"), "domain"},
        {"63 hex digits", [] { auto c = validConfig(); c.pubkey = kKey.left(63); return c; }(), "pubkey (need 64 hex chars)"},
        {"non-hex key", [] { auto c = validConfig(); c.pubkey = QString(64, QLatin1Char('g')); return c; }(),
         "pubkey (need 64 hex chars)"},
        {"bad domain wins over bad key", [&] { auto c = withDomain("x"); c.pubkey = "k"; return c; }(), "domain"},
        {"no resolvers", [] { auto c = validConfig(); c.resolvers.clear(); return c; }(), "resolver"},
        {"one invalid resolver",
         [] { auto c = validConfig(); c.resolvers.append({DnsResolverKind::doh, "http://dns.example"}); return c; }(),
         "resolver"},
        {"transport without outbound", [] { auto c = validConfig(); c.mode = DnsTunnelMode::transport; return c; }(),
         "transport outbound"},
        {"transport outbound without a text type",
         [] { auto c = validConfig(); c.mode = DnsTunnelMode::transport; c.outbound = Json::parse(R"({"type":1})"); return c; }(),
         "transport outbound"},
        {"transport outbound with an empty type",
         [] { auto c = validConfig(); c.mode = DnsTunnelMode::transport; c.outbound = Json::parse(R"({"type":""})"); return c; }(),
         nullptr},
        {"shadowsocks without cipher",
         [] { auto c = validConfig(); c.egress = {DnsTunnelEgressType::shadowsocks, std::nullopt, "pw"}; return c; }(),
         "shadowsocks cipher/password"},
        {"shadowsocks complete",
         [] { auto c = validConfig(); c.egress = {DnsTunnelEgressType::shadowsocks, "aes-256-gcm", "pw"}; return c; }(),
         nullptr},
        {"shadowsocks egress is not checked in transport mode",
         [] {
             auto c = validConfig();
             c.mode = DnsTunnelMode::transport;
             c.outbound = Json::parse(R"({"type":"vless"})");
             c.egress = {DnsTunnelEgressType::shadowsocks, std::nullopt, std::nullopt};
             return c;
         }(),
         nullptr},
    };
    for (const auto& c : cases) {
        try {
            c.config.validate();
            EXPECT_EQ(c.detail, nullptr) << c.name;
        } catch (const DnsTunnelException& e) {
            ASSERT_NE(c.detail, nullptr) << c.name << ": " << e.what();
            EXPECT_EQ(e.kind(), DnsTunnelError::invalidConfig) << c.name;
            EXPECT_EQ(e.detail(), QString::fromUtf8(c.detail)) << c.name;
            EXPECT_EQ(e.toString(), QStringLiteral("DnsTunnelException(DnsTunnelError.invalidConfig, ") +
                                        QString::fromUtf8(c.detail) + QLatin1Char(')'))
                << c.name;
        }
    }
}

TEST(DnsTunnelConfigTest, TextForms) {
    EXPECT_EQ(DnsTunnelException(DnsTunnelError::carrierUnreachable).toString(),
              QStringLiteral("DnsTunnelException(DnsTunnelError.carrierUnreachable)"));
    EXPECT_STREQ(DnsTunnelException(DnsTunnelError::carrierStartFailed, QStringLiteral("x")).what(),
                 "DnsTunnelException(DnsTunnelError.carrierStartFailed, x)");
    EXPECT_EQ(toString(DnsTunnelMode::transport), QStringLiteral("DnsTunnelMode.transport"));
    EXPECT_EQ(toString(DnsTunnelMode::egress), QStringLiteral("DnsTunnelMode.egress"));
    EXPECT_EQ(toString(DnsTunnelEgressType::socks5), QStringLiteral("DnsTunnelEgressType.socks5"));
    EXPECT_EQ(toString(DnsTunnelEgressType::shadowsocks), QStringLiteral("DnsTunnelEgressType.shadowsocks"));
    EXPECT_EQ(toString(DnsTunnelStatus::stopped), QStringLiteral("DnsTunnelStatus.stopped"));
    EXPECT_EQ(toString(DnsTunnelStatus::starting), QStringLiteral("DnsTunnelStatus.starting"));
    EXPECT_EQ(toString(DnsTunnelStatus::running), QStringLiteral("DnsTunnelStatus.running"));
    EXPECT_EQ(toString(DnsTunnelStatus::failed), QStringLiteral("DnsTunnelStatus.failed"));
    EXPECT_EQ(toString(DnsTunnelError::invalidConfig), QStringLiteral("DnsTunnelError.invalidConfig"));
    EXPECT_EQ((DnsTunnelEndpoint{QStringLiteral("127.0.0.1"), 5353}).toString(), QStringLiteral("127.0.0.1:5353"));
}

TEST(DnsTunnelConfigTest, FallbackHeaderDecoding) {
    // Runs of ">" and "?" give "+" and "/" in the standard alphabet ("-" and "_" in the URL-safe one).
    std::string json = R"({"domain":"t.example.com","pubkey":")" + kKey.toStdString() +
                       R"(","resolvers":[{"kind":"udp","address":"9.9.9.9:53"}],"outbound":{"n":">>>>>>?????"},)"
                       R"("egress":{"type":"socks5"}})";
    while (json.size() % 3 == 0) {
        json += ' '; // so that the standard form carries padding
    }
    const QString standard = base64Of(json, QByteArray::Base64Encoding);
    const QString urlSafe = base64Of(json, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    ASSERT_TRUE(standard.contains(QLatin1Char('+')) && standard.contains(QLatin1Char('/')));
    ASSERT_TRUE(standard.endsWith(QLatin1Char('=')));
    QString escaped = standard;
    escaped.replace(QLatin1Char('+'), QStringLiteral("%2B")).replace(QLatin1Char('/'), QStringLiteral("%2f"));
    escaped.replace(QLatin1Char('='), QStringLiteral("%3D"));

    const auto expected = dnsTunnelConfigFromJson(Json::parse(json));
    ASSERT_TRUE(expected);
    for (const QString& header : {standard, urlSafe, escaped, QStringLiteral("  ") + urlSafe + QStringLiteral("\t"),
                                  QString(standard).remove(QLatin1Char('='))}) {
        EXPECT_EQ(decodeDnsTunnelFallbackHeader(header), expected) << header.toStdString();
    }

    const std::string shortKey = R"({"domain":"t.example.com","pubkey":")" + kKey.left(63).toStdString() + R"("})";
    const struct {
        const char* name;
        std::optional<QString> header;
    } refused[] = {
        {"none", std::nullopt},
        {"empty", QString()},
        {"blank", QStringLiteral("   ")},
        {"bad base64", QStringLiteral("not*base64!")},
        {"a length no base64 text has", urlSafe.left(urlSafe.size() - urlSafe.size() % 4) + QStringLiteral("A")},
        {"bad UTF-8", base64Of("{\"domain\":\"t.example.com\xff\",\"pubkey\":\"" + kKey.toStdString() + "\"}",
                               QByteArray::Base64Encoding)},
        {"not JSON", base64Of("domain=t.example.com", QByteArray::Base64Encoding)},
        {"an array", base64Of("[" + json + "]", QByteArray::Base64Encoding)},
        {"a 63-character key", base64Of(shortKey, QByteArray::Base64Encoding)},
        {"does not read", base64Of(R"({"domain":"t.example.com"})", QByteArray::Base64Encoding)},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(decodeDnsTunnelFallbackHeader(c.header), std::nullopt) << c.name;
    }
}

} // namespace
} // namespace tarvel
