#include "subscription/subscription_links.h"
#include "test_support/async.h"

#include <gtest/gtest.h>

using namespace tarvel;

namespace {

std::optional<QString> deepLink(const char* link, const char* scheme = "myvpn") {
    auto parsed = parseSubscriptionDeepLink(QUrl(QString::fromUtf8(link)), QString::fromUtf8(scheme));
    if (!parsed) {
        return std::nullopt;
    }
    return parsed->url.toString(QUrl::FullyEncoded);
}

std::optional<QString> qr(const char* text, std::optional<QString> scheme = QStringLiteral("myvpn")) {
    auto parsed = parseSubscriptionQrPayload(QString::fromUtf8(text), scheme);
    if (!parsed) {
        return std::nullopt;
    }
    return parsed->toString(QUrl::FullyEncoded);
}

const std::optional<QString> none = std::nullopt;

} // namespace

TEST(SubscriptionDeepLink, AcceptsAddLinksOfTheBrandScheme) {
    const QString sub = QStringLiteral("https://sub.example.com/s/a?t=1");
    EXPECT_EQ(deepLink("myvpn://add?url=https%3A%2F%2Fsub.example.com%2Fs%2Fa%3Ft%3D1"), sub);
    EXPECT_EQ(deepLink("MYVPN://ADD?url=https%3A%2F%2Fsub.example.com%2Fs%2Fa%3Ft%3D1"), sub);
    EXPECT_EQ(deepLink("myvpn:add?url=https%3A%2F%2Fsub.example.com%2Fs%2Fa%3Ft%3D1"), sub);
    EXPECT_EQ(deepLink("myvpn://add?url=https%3A%2F%2Fsub.example.com%2Fs%2Fa%3Ft%3D1", "MyVPN"), sub);
    EXPECT_EQ(deepLink("myvpn://add?other=1&url=http://h.example/x"), QStringLiteral("http://h.example/x"));
    // Form decoding: "+" is a blank, so an encoded plus survives and a bare one does not.
    EXPECT_EQ(deepLink("myvpn://add?url=https%3A%2F%2Fh.example%2Fa%2Bb"), QStringLiteral("https://h.example/a+b"));
    EXPECT_EQ(deepLink("myvpn://add?url=https%3A%2F%2Fh.example%2F%3Fq%3Da+b"),
              QStringLiteral("https://h.example/?q=a%20b"));
}

TEST(SubscriptionDeepLink, RefusesEverythingElse) {
    EXPECT_EQ(deepLink("myvpn://add?url=ftp%3A%2F%2Fh.example%2Fx"), none);
    EXPECT_EQ(deepLink("myvpn://add?url=https%3A%2F%2F%2Fpath-only"), none);
    EXPECT_EQ(deepLink("myvpn://add?url=https%3Apath"), none);
    EXPECT_EQ(deepLink("myvpn://add"), none);
    EXPECT_EQ(deepLink("myvpn://add?url="), none);
    EXPECT_EQ(deepLink("myvpn://open?url=https%3A%2F%2Fh.example"), none);
    EXPECT_EQ(deepLink("myvpn:open?url=https%3A%2F%2Fh.example"), none);
    EXPECT_EQ(deepLink("othervpn://add?url=https%3A%2F%2Fh.example"), none);
    EXPECT_EQ(deepLink("myvpn://add?url=https%3A%2F%2Fh.example", ""), none);
}

TEST(SubscriptionDeepLink, DisplayHost) {
    EXPECT_EQ(subscriptionLinkDisplayHost(QUrl(QStringLiteral("https://Sub.Example.com:8443/x"))),
              QStringLiteral("sub.example.com"));
    EXPECT_EQ(subscriptionLinkDisplayHost(QUrl(QStringLiteral("myvpn:add"))), none);
}

TEST(SubscriptionQrPayload, ReadsPlainAddressesAndDeepLinks) {
    EXPECT_EQ(qr("  https://sub.example.com/x \n"), QStringLiteral("https://sub.example.com/x"));
    EXPECT_EQ(qr("http://sub.example.com/x"), QStringLiteral("http://sub.example.com/x"));
    EXPECT_EQ(qr("myvpn://add?url=https%3A%2F%2Fh.example%2Fs"), QStringLiteral("https://h.example/s"));
    EXPECT_EQ(qr("MyVpn://add?url=https%3A%2F%2Fh.example%2Fs"), QStringLiteral("https://h.example/s"));
    EXPECT_EQ(qr(""), none);
    EXPECT_EQ(qr("   "), none);
    EXPECT_EQ(qr("just some words"), none);
    EXPECT_EQ(qr("vless://id@host:443"), none);
    EXPECT_EQ(qr("https:///no-host"), none);
}

TEST(SubscriptionQrPayload, ABadBrandLinkDoesNotFallThrough) {
    // Its url parameter is a fine http address, but the link itself is not an "add" link.
    EXPECT_EQ(qr("myvpn://open?url=http%3A%2F%2Fh.example%2Fs"), none);
    EXPECT_EQ(qr("myvpn://add?url=ftp%3A%2F%2Fh.example"), none);
    // Without a brand scheme, only plain web addresses are read.
    EXPECT_EQ(qr("myvpn://add?url=https%3A%2F%2Fh.example", std::nullopt), none);
    EXPECT_EQ(qr("myvpn://add?url=https%3A%2F%2Fh.example", QString()), none);
    EXPECT_EQ(qr("https://h.example/s", std::nullopt), QStringLiteral("https://h.example/s"));
}

TEST(SingleServerLink, RecognisesShareSchemes) {
    for (const char* link : {"trojan://pw@host:443", "hysteria2://auth@host:443", "   TROJAN://pw@host:443",
                             "vmess://eyJhZGQiOiJ4In0=", "ss://YWVzOnB3@host:8388#name", "hy2://a@h", "socks5://h:1"}) {
        EXPECT_TRUE(isSingleServerLink(QString::fromUtf8(link))) << link;
    }
    for (const char* text : {"https://sub.example.com", "sub.example.com/path", "no scheme at all", "", "ssh://h"}) {
        EXPECT_FALSE(isSingleServerLink(QString::fromUtf8(text))) << text;
    }
}
