#include "subscription/device_hwid.h"
#include "subscription/subscription_classifier.h"
#include "subscription/subscription_exception.h"
#include "subscription/subscription_host_checks.h"
#include "subscription/subscription_user_agent.h"
#include "test_support/async.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace tarvel;
using C = SubscriptionClassifier;

namespace {

SubscriptionHeaders headers(std::initializer_list<std::pair<const char*, const char*>> list) {
    SubscriptionHeaders::Pairs pairs;
    for (const auto& [name, value] : list) {
        pairs.append({QByteArray(name), QByteArray(value)});
    }
    return SubscriptionHeaders(pairs);
}

QString b64(const QByteArray& bytes, bool url = false) {
    return QString::fromLatin1(bytes.toBase64(url ? QByteArray::Base64UrlEncoding : QByteArray::Base64Encoding));
}

} // namespace

TEST(SubscriptionClassifierTest, ConfigurationShape) {
    EXPECT_TRUE(C::looksLikeClashConfig(QStringLiteral("rules: 5")));
    EXPECT_TRUE(C::looksLikeClashConfig(QStringLiteral("proxy-groups: []")));
    EXPECT_TRUE(C::looksLikeClashConfig(QStringLiteral("{\"proxies\": null}")));
    EXPECT_FALSE(C::looksLikeClashConfig(QStringLiteral("- proxies\n- rules")));
    EXPECT_FALSE(C::looksLikeClashConfig(QStringLiteral("")));
    EXPECT_FALSE(C::looksLikeClashConfig(QStringLiteral("port: 7890")));
    EXPECT_FALSE(C::looksLikeClashConfig(QStringLiteral("proxies: [")));

    struct Case {
        const char* yaml;
        bool offers;
    };
    for (const auto& c : {
             Case{"proxies:\n  - {name: a, type: ss}", true},
             Case{"proxies:\n  - {name: a, type: DIRECT}\n  - {name: b, type: Reject}", false},
             Case{"proxies:\n  - {name: a, type: pass}\n  - {name: b, type: COMPATIBLE}\n  - {type: block}", false},
             Case{"proxies:\n  - just text\n  - {name: no-type}\n  - {type: ''}\n  - {type: null}", false},
             Case{"proxies:\n  - {type: 5}", true},
             Case{"proxies: {a: {type: ss}}", false},
             Case{"proxy-providers: {p: {type: http}}", true},
             Case{"proxy-providers: {}\nproxies: []", false},
             Case{"proxy-providers: [a]", false},
         }) {
        EXPECT_EQ(C::offersProxy(QString::fromUtf8(c.yaml)), c.offers) << c.yaml;
    }
}

TEST(SubscriptionClassifierTest, DeepNestingIsNoConfiguration) {
    const QString flow = QString(200000, QLatin1Char('[')) + QString(200000, QLatin1Char(']'));
    EXPECT_FALSE(C::readConfig(flow));
    const QString json = QStringLiteral("{\"proxies\":") + QString(100000, QLatin1Char('[')) +
                         QString(100000, QLatin1Char(']')) + QLatin1Char('}');
    EXPECT_FALSE(C::readConfig(json));
    QString block = QStringLiteral("proxies:\n");
    for (int i = 0; i < 2000; ++i) {
        block += QString(i * 1, QLatin1Char(' ')) + QStringLiteral("a%1:\n").arg(i);
    }
    EXPECT_FALSE(C::looksLikeClashConfig(block));
}

TEST(SubscriptionClassifierTest, ProfileNameFallbacks) {
    const QString address = QStringLiteral("https://Sub.Example.com/s/abc?token=1");
    const QString russian = QStringLiteral("Моя подписка");
    struct Case {
        SubscriptionHeaders headers;
        QString expected;
    };
    const std::vector<Case> cases = {
        {headers({{"Profile-Title", "  Plain name  "}}), QStringLiteral("Plain name")},
        {headers({{"profile-title", ("base64:" + b64(russian.toUtf8())).toUtf8().constData()}}), russian},
        // The URL-safe alphabet is read too ("?>?" encodes to "Pz4_").
        {headers({{"profile-title", ("base64:" + b64("?>?", true)).toUtf8().constData()}}), QStringLiteral("?>?")},
        {headers({{"profile-title", "base64:IA=="}}), QStringLiteral(" ")},  // decoded text is not trimmed
        {headers({{"profile-title", "base64:"}}), QString()},
        {headers({{"profile-title", "  base64:YWJj  "}}), QStringLiteral("abc")},
        // Missing padding, a stray character, or bytes that are not UTF-8 keep the header as it stands.
        {headers({{"profile-title", "base64:YQ"}}), QStringLiteral("base64:YQ")},
        {headers({{"profile-title", "base64:YW Jj"}}), QStringLiteral("base64:YW Jj")},
        {headers({{"profile-title", "base64:YWJj="}}), QStringLiteral("base64:YWJj=")},
        {headers({{"profile-title", "base64:/w=="}}), QStringLiteral("base64:/w==")},
        {headers({{"profile-title", "   "}, {"content-disposition", "attachment; filename=cfg.yaml"}}),
         QStringLiteral("cfg")},
        {headers({{"content-disposition", "attachment; filename=\"My Sub.yml\"; size=3"}}), QStringLiteral("My Sub")},
        {headers({{"content-disposition", "attachment; filename=conf.YAML"}}), QStringLiteral("conf.YAML")},
        {headers({{"content-disposition", "attachment; filename=\"\"; filename=b.txt"}}), QStringLiteral("b.txt")},
        {headers({{"content-disposition", "inline"}}), QStringLiteral("sub.example.com")},
        {headers({}), QStringLiteral("sub.example.com")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(C::profileName(c.headers, address), c.expected) << c.headers.pairs().value(0).second.constData();
    }
    EXPECT_EQ(C::profileName(headers({}), QStringLiteral("::not an address")), QStringLiteral("subscription"));
}

TEST(SubscriptionClassifierTest, KindAndHomeRegion) {
    const auto none = headers({});
    const auto cfg = [](const char* yaml) { return C::readConfig(QString::fromUtf8(yaml)); };
    EXPECT_EQ(C::classifyKind(headers({{"profile-app-mode", "simple"}}), std::nullopt), SubscriptionKind::managed);
    EXPECT_EQ(C::classifyKind(headers({{"profile-app-mode", "  "}}), std::nullopt), SubscriptionKind::generic);
    EXPECT_EQ(C::classifyKind(none, cfg("rules: ['geoip,ru,direct']")), SubscriptionKind::managed);
    EXPECT_EQ(C::classifyKind(none, cfg("rules: ['GEOIP,RU,PROXY', 'MATCH,DIRECT']")), SubscriptionKind::generic);
    EXPECT_EQ(C::classifyKind(none, cfg("rules: 'GEOIP,RU,DIRECT'")), SubscriptionKind::generic);

    EXPECT_EQ(C::homeRegion(headers({{"profile-home-region", " kz1 "}}), cfg("rules: ['GEOIP,RU,DIRECT']")),
              QStringLiteral("KZ1"));
    EXPECT_EQ(C::homeRegion(none, cfg("rules: ['MATCH,PROXY', 'x GeoIP, by ,  Direct,no-resolve']")),
              QStringLiteral("BY"));
    EXPECT_EQ(C::homeRegion(none, cfg("rules: ['GEOIP,RUS,DIRECT', 'GEOIP,CN,PROXY']")), std::nullopt);
    EXPECT_EQ(C::homeRegion(none, cfg("rules: ['GEOIP,RU,DIRECT', 'GEOIP,BY,DIRECT']")), QStringLiteral("RU"));
    EXPECT_EQ(C::homeRegion(none, std::nullopt), std::nullopt);
}

TEST(SubscriptionClassifierTest, UserinfoAndInterval) {
    using U = SubscriptionUserinfo;
    struct Case {
        const char* value;
        std::optional<U> expected;
    };
    const std::vector<Case> cases = {
        {"upload=10; download=20; total=100; expire=0", U{10, 20, 100, std::nullopt}},
        {"Upload = +5;DOWNLOAD=-3;total=7;expire=1700000000", U{5, std::nullopt, 7, Timestamp::fromSeconds(1'700'000'000)}},
        {"upload=-1; download=-9223372036854775808; total=-5", std::nullopt},
        {"upload=7; upload=-7", U{7, std::nullopt, std::nullopt, std::nullopt}},
        {"upload=1;upload=2", U{2, std::nullopt, std::nullopt, std::nullopt}},
        {"expire=99999999999", U{{}, {}, {}, Timestamp::fromSeconds(99'999'999'999)}},
        {"expire=100000000000", U{}},
        {"foo=42", U{}},
        {"upload=abc", std::nullopt},
        {"upload=1.5; total=x", std::nullopt},
        {"upload=99999999999999999999", std::nullopt},
        {"garbage", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(C::parseUserinfo(QString::fromUtf8(c.value)), c.expected) << c.value;
    }
    EXPECT_EQ(C::parseUserinfo(std::nullopt), std::nullopt);

    EXPECT_EQ(C::updateInterval(QStringLiteral(" 12 ")), 12);
    EXPECT_EQ(C::updateInterval(QStringLiteral("0")), std::nullopt);
    EXPECT_EQ(C::updateInterval(QStringLiteral("-4")), std::nullopt);
    EXPECT_EQ(C::updateInterval(QStringLiteral("12h")), std::nullopt);
}

TEST(SubscriptionClassifierTest, ProviderPageAndDevices) {
    EXPECT_EQ(C::providerPageUrl(QStringLiteral(" HTTPS://Example.com/account ")),
              QStringLiteral("https://example.com/account"));
    EXPECT_EQ(C::providerPageUrl(QStringLiteral("http://h.example/a b")), std::nullopt);
    EXPECT_EQ(C::providerPageUrl(QStringLiteral("ftp://h.example/")), std::nullopt);
    EXPECT_EQ(C::providerPageUrl(QStringLiteral("https:/no-authority")), std::nullopt);
    EXPECT_EQ(C::providerPageUrl(QStringLiteral("")), std::nullopt);

    EXPECT_EQ(C::deviceSlots(headers({{"x-devices-used", "3"}, {"x-devices-total", "0"}})),
              (SubscriptionDevices{3, std::nullopt}));
    EXPECT_EQ(C::deviceSlots(headers({{"X-Devices-Used", " 2 "}, {"x-devices-total", "5"}})),
              (SubscriptionDevices{2, 5}));
    EXPECT_EQ(C::deviceSlots(headers({{"x-devices-used", "1234567"}, {"x-devices-total", "5"}})), std::nullopt);
    EXPECT_EQ(C::deviceSlots(headers({{"x-devices-used", "+3"}})), std::nullopt);
    EXPECT_EQ(C::deviceSlots(headers({{"x-devices-total", "5"}})), std::nullopt);
    EXPECT_EQ(C::deviceNumber(headers({{"x-device-no", "0"}})), std::nullopt);
    EXPECT_EQ(C::deviceNumber(headers({{"x-device-no", "4"}})), 4);

    const QString seventy = QStringLiteral("A") + QString(62, QLatin1Char('b')) + QStringLiteral("  ") +
                            QString(5, QLatin1Char('c'));
    ASSERT_EQ(seventy.size(), 70);
    EXPECT_EQ(C::boundDeviceHint(seventy), QStringLiteral("A") + QString(62, QLatin1Char('b')) + QChar(0x2026));
    EXPECT_EQ(C::boundDeviceHint(QStringLiteral(" Mac\tBook\x01  Pro\x7f ")), QStringLiteral("Mac Book Pro"));
    EXPECT_EQ(C::boundDeviceHint(QStringLiteral("\x02\x03 ")), std::nullopt);
    EXPECT_EQ(C::boundDeviceHint(std::nullopt), std::nullopt);
}

TEST(SubscriptionClassifierTest, RefusalFlagsInOrder) {
    EXPECT_EQ(C::refusalCode(headers({})), QStringLiteral("sub_no_proxy"));
    EXPECT_EQ(C::refusalCode(headers({{"x-subscription-disabled", "TRUE"}})), QStringLiteral("sub_disabled"));
    EXPECT_EQ(C::refusalCode(headers({{"x-subscription-disabled", " true"}})), QStringLiteral("sub_no_proxy"));
    EXPECT_EQ(C::refusalCode(headers({{"x-hwid-not-supported", "true"}, {"x-subscription-reissued", "true"}})),
              QStringLiteral("sub_reissued"));
    EXPECT_EQ(C::refusalCode(headers({{"x-subscription-expired", "false"}, {"x-hwid-max-devices-reached", "true"}})),
              QStringLiteral("sub_device_limit"));
}

TEST(SubscriptionHostChecks, LoopbackAndUnprotected) {
    for (const char* host : {"localhost", " LocalHost ", "::1", "[::1]", "0:0:0:0:0:0:0:1", "127.0.0.1", "127.255.0.9"}) {
        EXPECT_TRUE(isLoopbackHost(QString::fromUtf8(host))) << host;
    }
    for (const char* host : {"127.000.0.1", "127.0.0", "127.0.0.1.5", "127.0.0.256", "128.0.0.1", "localhost.", ""}) {
        EXPECT_FALSE(isLoopbackHost(QString::fromUtf8(host))) << host;
    }
    EXPECT_TRUE(isUnprotectedSubscriptionUrl(QStringLiteral("HTTP://sub.example.com/x")));
    EXPECT_TRUE(isUnprotectedSubscriptionUrl(QStringLiteral("http://127.000.0.1/x")));
    EXPECT_TRUE(isUnprotectedSubscriptionUrl(QStringLiteral("http://127.0.0.1@evil.example/x")));
    EXPECT_FALSE(isUnprotectedSubscriptionUrl(QStringLiteral("http://127.0.0.1:8080/x")));
    EXPECT_FALSE(isUnprotectedSubscriptionUrl(QStringLiteral("http://user:pw@localhost/x")));
    EXPECT_FALSE(isUnprotectedSubscriptionUrl(QStringLiteral("http://[::1]:9/x")));
    EXPECT_FALSE(isUnprotectedSubscriptionUrl(QStringLiteral("https://sub.example.com/x")));
}

TEST(SubscriptionHostChecks, LanHosts) {
    for (const char* host : {"192.168.1.10", "printer.local", "nas.lan.", "local", "box.home.arpa", "x.localdomain",
                             "10.0.0.1", "172.16.0.1", "172.31.255.255", "169.254.3.4", "[fe80::1%en0]", "fe80::1",
                             "fd00::5", "::ffff:10.0.0.1", "::ffff:c0a8:0101", "0:0:0:0:0:ffff:192.168.0.1"}) {
        EXPECT_TRUE(isLanHost(QString::fromUtf8(host))) << host;
    }
    for (const char* host : {"127.0.0.1", "localhost", "172.32.0.1", "11.0.0.1", "2001:db8::1", "::ffff:8.8.8.8",
                             "::ffff:0x1:1", "192.168.01.1", "sub.example.com", "", "[]", "::ffff:1:2:3"}) {
        EXPECT_FALSE(isLanHost(QString::fromUtf8(host))) << host;
    }
}

TEST(SubscriptionIdentity, UserAgentAndDeviceIdentifier) {
    EXPECT_EQ(subscriptionUserAgent(QStringLiteral("2.1.0"), QStringLiteral("My VPN"), QStringLiteral("v1.19.31")),
              QStringLiteral("MyVPN/2.1.0 mihomo/1.19.31"));
    EXPECT_EQ(subscriptionUserAgent(std::nullopt, QStringLiteral("Acme_vpn-2.0"), QStringLiteral("1.19.27")),
              QStringLiteral("Acme_vpn-2.0 mihomo/1.19.27"));
    EXPECT_EQ(subscriptionUserAgent(QString(), QStringLiteral("Тарвел"), QStringLiteral("vv1")),
              QStringLiteral("mihomo/v1"));
    EXPECT_EQ(subscriptionUserAgent(QStringLiteral("2.1.0"), QStringLiteral("  ** !! "), QStringLiteral("v1.19.31")),
              QStringLiteral("mihomo/1.19.31"));

    QSet<QString> seen;
    for (int i = 0; i < 20; ++i) {
        const QString id = generateDeviceHwid();
        EXPECT_EQ(id.size(), 32);
        EXPECT_EQ(id, id.toLower());
        EXPECT_TRUE(isValidDeviceHwid(id));
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 20);
    EXPECT_EQ(normalizeDeviceHwid(QStringLiteral("  abcDEF-123=  ")), QStringLiteral("abcDEF-123="));
    EXPECT_EQ(normalizeDeviceHwid(QStringLiteral("short")), std::nullopt);
    EXPECT_EQ(normalizeDeviceHwid(QString(65, QLatin1Char('a'))), std::nullopt);
    EXPECT_EQ(normalizeDeviceHwid(QStringLiteral("abc_def_123")), std::nullopt);
    EXPECT_FALSE(isValidDeviceHwid(QStringLiteral("0123456789\n")));
}

TEST(SubscriptionExceptionTest, TextForm) {
    EXPECT_EQ(SubscriptionException(QStringLiteral("sub_invalid_url")).toString(),
              QStringLiteral("SubscriptionException(sub_invalid_url)"));
    EXPECT_EQ(SubscriptionException(QStringLiteral("sub_not_found"), 404).toString(),
              QStringLiteral("SubscriptionException(sub_not_found: 404)"));
    const SubscriptionException failed(QStringLiteral("sub_fetch_failed"), QStringLiteral("HostNotFoundError"));
    EXPECT_STREQ(failed.what(), "SubscriptionException(sub_fetch_failed: HostNotFoundError)");
    EXPECT_EQ(failed.httpStatus(), std::nullopt);
}
