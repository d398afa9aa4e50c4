#include "transport/dns_resolver.h"

#include "test_support/async.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

struct ValidityCase {
    DnsResolverKind kind;
    const char* address;
    bool valid;
};

TEST(DnsResolverTest, ValidityFollowsKindAndPort) {
    const ValidityCase cases[] = {
        {DnsResolverKind::udp, "1.1.1.1", true},
        {DnsResolverKind::udp, "1.1.1.1:53", true},
        {DnsResolverKind::udp, " 1.1.1.1:53 ", true},
        {DnsResolverKind::udp, "1.1.1.1:1", true},
        {DnsResolverKind::udp, "1.1.1.1:65535", true},
        {DnsResolverKind::udp, "1.1.1.1:0", false},
        {DnsResolverKind::udp, "1.1.1.1:65536", false},
        {DnsResolverKind::udp, "1.1.1.1:", false},
        {DnsResolverKind::udp, "1.1.1.1:5x", false},
        {DnsResolverKind::udp, ":53", false},
        {DnsResolverKind::udp, "", false},
        {DnsResolverKind::udp, "   ", false},
        {DnsResolverKind::udp, "dns.example", true},
        {DnsResolverKind::udp, "[2001:db8::1]:53", true},
        {DnsResolverKind::dot, "dns.example:853", true},
        {DnsResolverKind::dot, "dns.example:99999", false},
        {DnsResolverKind::dot, ":853", false},
        {DnsResolverKind::doh, "https://dns.example/dns-query", true},
        {DnsResolverKind::doh, "HTTPS://dns.example/dns-query", true},
        {DnsResolverKind::doh, "http://dns.example/dns-query", false},
        {DnsResolverKind::doh, "https:///dns-query", false},
        {DnsResolverKind::doh, "dns.example", false},
        {DnsResolverKind::doh, "", false},
    };
    for (const auto& c : cases) {
        const DnsResolver resolver{c.kind, QString::fromUtf8(c.address)};
        EXPECT_EQ(resolver.isValid(), c.valid) << toString(c.kind).toStdString() << " '" << c.address << "'";
    }
}

TEST(DnsResolverTest, DedupKeepsFirstOfEachKindAndAddress) {
    const QList<DnsResolver> input = {
        {DnsResolverKind::udp, QStringLiteral("9.9.9.9")},
        {DnsResolverKind::udp, QStringLiteral("9.9.9.9:53")},
        {DnsResolverKind::dot, QStringLiteral("9.9.9.9")},
        {DnsResolverKind::udp, QStringLiteral("1.1.1.1:0")},
        {DnsResolverKind::udp, QStringLiteral(" DNS.Example:53 ")},
        {DnsResolverKind::udp, QStringLiteral("dns.example")},
        {DnsResolverKind::udp, QStringLiteral("9.9.9.9:5353")},
        {DnsResolverKind::doh, QStringLiteral("https://Dns.Example/q")},
        {DnsResolverKind::doh, QStringLiteral("https://dns.example/q")},
    };
    const QList<DnsResolver> expected = {
        {DnsResolverKind::udp, QStringLiteral("9.9.9.9")},
        {DnsResolverKind::dot, QStringLiteral("9.9.9.9")},
        {DnsResolverKind::udp, QStringLiteral(" DNS.Example:53 ")},
        {DnsResolverKind::udp, QStringLiteral("9.9.9.9:5353")},
        {DnsResolverKind::doh, QStringLiteral("https://Dns.Example/q")},
    };
    EXPECT_EQ(dedupResolvers(input), expected);
    EXPECT_TRUE(dedupResolvers({}).isEmpty());
}

TEST(DnsResolverTest, KindNamesAndTextForms) {
    EXPECT_EQ(toString(DnsResolverKind::doh), QStringLiteral("DnsResolverKind.doh"));
    EXPECT_EQ(toString(DnsResolverKind::dot), QStringLiteral("DnsResolverKind.dot"));
    EXPECT_EQ(toString(DnsResolverKind::udp), QStringLiteral("DnsResolverKind.udp"));
    for (auto kind : {DnsResolverKind::doh, DnsResolverKind::dot, DnsResolverKind::udp}) {
        EXPECT_EQ(dnsResolverKindFromName(dnsResolverKindName(kind)), kind);
    }
    EXPECT_EQ(dnsResolverKindFromName(QStringLiteral("UDP")), std::nullopt);
    EXPECT_EQ(dnsResolverKindFromName(QString()), std::nullopt);
}

} // namespace
} // namespace tarvel
