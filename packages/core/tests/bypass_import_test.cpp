#include "bypass/bypass_import.h"
#include "bypass/ip_blocks.h"

#include "test_support/async.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tarvel;

namespace {

// "kind:value" for each rule, then "rejections:N".
QStringList describe(const BypassImportResult& result) {
    QStringList out;
    for (const BypassRule& rule : result.rules) {
        out << bypassKindName(rule.kind) + QLatin1Char(':') + rule.value;
    }
    out << QStringLiteral("rejections:%1").arg(result.rejections.size());
    return out;
}

struct ImportCase {
    const char* name;
    QString input;
    std::optional<BypassKind> forceKind;
    QStringList expected;
};

void runCases(const std::vector<ImportCase>& cases) {
    for (const ImportCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(parseBypassInput(c.input, c.forceKind)), c.expected);
    }
}

} // namespace

TEST(BypassImport, Domains) {
    runCases({
        {"bare name", "Example.com", {}, {"domainSuffix:Example.com", "rejections:0"}},
        {"star dot", "*.example.com", {}, {"domainSuffix:example.com", "rejections:0"}},
        {"star inside", "cdn*.example.com", {}, {"domainWildcard:cdn*.example.com", "rejections:0"}},
        {"second star after star dot", "*.a*.example.com", {}, {"domainWildcard:*.a*.example.com", "rejections:0"}},
        {"star dot alone", "*.", {}, {"rejections:1"}},
        {"url with user port path query",
         "https://user:pw@Video.Example.ORG:8443/watch/x?v=1#t", {}, {"domainSuffix:Video.Example.ORG", "rejections:0"}},
        {"host with port only", "example.net:443", {}, {"domainSuffix:example.net", "rejections:0"}},
        {"word without a dot", "localhost", {}, {"rejections:1"}},
        {"case duplicates keep the first spelling", "Foo.COM foo.com\nFOO.com", {},
         {"domainSuffix:Foo.COM", "rejections:0"}},
        {"commas and blanks split tokens", "a.com, b.com,,c.com\td.com", {},
         {"domainSuffix:a.com", "domainSuffix:b.com", "domainSuffix:c.com", "domainSuffix:d.com", "rejections:0"}},
        // Text copied from a web page: no-break, narrow no-break, em and ideographic spaces.
        {"unicode white space splits tokens", QString::fromUtf8("a.com\u00A0b.com\u202Fc.com,\u2003d.com\u3000e.com\u00A0"),
         {},
         {"domainSuffix:a.com", "domainSuffix:b.com", "domainSuffix:c.com", "domainSuffix:d.com", "domainSuffix:e.com",
          "rejections:0"}},
        {"a name too long", QString(250, QLatin1Char('a')) + ".com", {}, {"rejections:1"}},
        {"characters outside a name", "exa$mple.com", {}, {"rejections:1"}},
        {"comments are skipped", "# hosts\n! filter\n// note\n  \nok.com", {}, {"domainSuffix:ok.com", "rejections:0"}},
        {"forced exact", "Api.Example.com", BypassKind::domainExact, {"domainExact:Api.Example.com", "rejections:0"}},
        {"forced suffix refuses a blank", "a b.com", BypassKind::domainSuffix, {"rejections:1"}},
        {"forced keyword keeps blanks", "  my tracker  ", BypassKind::domainKeyword, {"domainKeyword:my tracker", "rejections:0"}},
        {"forced wildcard needs a star", "ads.example.com\n*.ads.*", BypassKind::domainWildcard,
         {"domainWildcard:*.ads.*", "rejections:1"}},
    });
}

TEST(BypassImport, Ipv4) {
    runCases({
        {"single address", "10.0.0.1", {}, {"ipCidr:10.0.0.1/32", "rejections:0"}},
        {"leading zeros read as decimal", "010.000.000.001", {}, {"ipCidr:10.0.0.1/32", "rejections:0"}},
        {"not masked to the prefix", "10.1.2.3/8", {}, {"ipCidr:10.1.2.3/8", "rejections:0"}},
        {"blanks around the slash", "10.1.2.3 / 8", BypassKind::ipCidr, {"ipCidr:10.1.2.3/8", "rejections:0"}},
        {"prefix zero", "0.0.0.0/0", {}, {"ipCidr:0.0.0.0/0", "rejections:0"}},
        {"aligned range", "10.0.0.0-10.0.0.255", {}, {"ipCidr:10.0.0.0/24", "rejections:0"}},
        {"unaligned range", "10.0.0.1-10.0.0.6", {},
         {"ipCidr:10.0.0.1/32", "ipCidr:10.0.0.2/31", "ipCidr:10.0.0.4/31", "ipCidr:10.0.0.6/32", "rejections:0"}},
        {"one-address range", "192.168.1.7-192.168.1.7", {}, {"ipCidr:192.168.1.7/32", "rejections:0"}},
        {"full range", "0.0.0.0-255.255.255.255", {}, {"ipCidr:0.0.0.0/0", "rejections:0"}},
        {"range to the top", "255.255.255.254-255.255.255.255", {}, {"ipCidr:255.255.255.254/31", "rejections:0"}},
        {"range from zero", "0.0.0.0-0.0.0.2", {}, {"ipCidr:0.0.0.0/31", "ipCidr:0.0.0.2/32", "rejections:0"}},
        {"reversed range falls to a domain", "10.0.0.9-10.0.0.1", {}, {"domainSuffix:10.0.0.9-10.0.0.1", "rejections:0"}},
        {"reversed range under a chosen kind", "10.0.0.9-10.0.0.1", BypassKind::ipCidr, {"rejections:1"}},
        {"number above 255 falls to a domain", "10.0.0.256", {}, {"domainSuffix:10.0.0.256", "rejections:0"}},
        {"prefix above 32 keeps the text before the slash", "10.0.0.1/33", {}, {"domainSuffix:10.0.0.1", "rejections:0"}},
        {"four-digit part", "1.2.3.0004", BypassKind::ipCidr, {"rejections:1"}},
        {"prefix not a number", "10.0.0.1/x", BypassKind::ipCidr, {"rejections:1"}},
        {"chosen kind takes a single block", "10.0.0.0-10.0.0.255", BypassKind::ipCidr, {"ipCidr:10.0.0.0/24", "rejections:0"}},
        {"chosen kind refuses a range of several blocks", "10.0.0.1-10.0.0.6", BypassKind::ipCidr, {"rejections:1"}},
        {"chosen IPv6 kind takes an IPv4 address", "1.2.3.4", BypassKind::ipCidr6, {"ipCidr:1.2.3.4/32", "rejections:0"}},
        {"mixed families", "10.0.0.1-::1", BypassKind::ipCidr, {"rejections:1"}},
        {"duplicate blocks", "10.0.0.1 10.0.0.1/32", {}, {"ipCidr:10.0.0.1/32", "rejections:0"}},
    });
}

TEST(BypassImport, Ipv6) {
    runCases({
        {"compressed block", "2001:db8::/32", {}, {"ipCidr6:2001:db8:0:0:0:0:0:0/32", "rejections:0"}},
        {"loopback", "::1", {}, {"ipCidr6:0:0:0:0:0:0:0:1/128", "rejections:0"}},
        {"unspecified", "::", {}, {"ipCidr6:0:0:0:0:0:0:0:0/128", "rejections:0"}},
        {"upper case and leading zeros", "2001:0DB8:0000:0000:0000:0000:0000:00AB", {},
         {"ipCidr6:2001:db8:0:0:0:0:0:ab/128", "rejections:0"}},
        {"mapped IPv4", "::ffff:1.2.3.4", {}, {"ipCidr6:0:0:0:0:0:ffff:102:304/128", "rejections:0"}},
        {"trailing gap", "fe80::", {}, {"ipCidr6:fe80:0:0:0:0:0:0:0/128", "rejections:0"}},
        {"double gap", "1::2::3", {}, {"rejections:1"}},
        {"gap with eight groups", "1:2:3:4::5:6:7:8", BypassKind::ipCidr6, {"rejections:1"}},
        {"seven groups without a gap", "1:2:3:4:5:6:7", BypassKind::ipCidr6, {"rejections:1"}},
        {"five-digit group", "12345::1", BypassKind::ipCidr6, {"rejections:1"}},
        {"bad mapped tail", "::ffff:1.2.3.999", BypassKind::ipCidr6, {"rejections:1"}},
        {"prefix above 128", "::1/129", BypassKind::ipCidr6, {"rejections:1"}},
        {"range", "2001:db8::-2001:db8::3", {}, {"ipCidr6:2001:db8:0:0:0:0:0:0/126", "rejections:0"}},
        {"full range", "::-ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", {}, {"ipCidr6:0:0:0:0:0:0:0:0/0", "rejections:0"}},
        {"upper half to the top", "8000::-ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", {},
         {"ipCidr6:8000:0:0:0:0:0:0:0/1", "rejections:0"}},
        {"all but the first address", "::1-ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", {},
         [] {
             QStringList blocks;
             for (int bits = 0; bits < 128; ++bits) {
                 // ::1/128, ::2/127, ::4/126, ... 8000::/1
                 ipblocks::Uint128 start = ipblocks::Uint128{1} << bits;
                 blocks << QStringLiteral("ipCidr6:") + ipblocks::formatIpv6(start) + QStringLiteral("/%1").arg(128 - bits);
             }
             blocks << QStringLiteral("rejections:0");
             return blocks;
         }()},
        {"chosen IPv4 kind takes an IPv6 address", "2001:db8::1", BypassKind::ipCidr,
         {"ipCidr6:2001:db8:0:0:0:0:0:1/128", "rejections:0"}},
    });
}

TEST(BypassImport, HostsFileLines) {
    runCases({
        {"sink address with two names and a comment", "0.0.0.0 ads.example.com  track.example.com # blocked", {},
         {"domainSuffix:ads.example.com", "domainSuffix:track.example.com", "rejections:0"}},
        {"loopback sinks", "127.0.0.1\tone.test\n::1 two.test\n:: three.test", {},
         {"domainSuffix:one.test", "domainSuffix:two.test", "domainSuffix:three.test", "rejections:0"}},
        {"name without a dot is refused", "0.0.0.0 localhost good.test", {},
         {"domainSuffix:good.test", "rejections:1"}},
        {"other address is no hosts entry", "10.0.0.5 nas.home media.home", {},
         {"ipCidr:10.0.0.5/32", "domainSuffix:nas.home", "domainSuffix:media.home", "rejections:0"}},
        {"only a comment after the address", "0.0.0.0 # nothing", {}, {"ipCidr:0.0.0.0/32", "rejections:2"}},
        {"no-break spaces around the names", QString::fromUtf8("0.0.0.0\u00A0ads.example.com\u00A0\u00A0track.example.com"),
         {}, {"domainSuffix:ads.example.com", "domainSuffix:track.example.com", "rejections:0"}},
    });
}

TEST(BypassImport, CoreRuleLines) {
    runCases({
        {"keyword", "DOMAIN-KEYWORD,google,PROXY", {}, {"domainKeyword:google", "rejections:0"}},
        {"suffix and exact", "DOMAIN-SUFFIX, Example.com ,DIRECT\nDOMAIN,api.example.com", {},
         {"domainSuffix:Example.com", "domainExact:api.example.com", "rejections:0"}},
        {"wildcard", "DOMAIN-WILDCARD,*.cdn.test,REJECT", {}, {"domainWildcard:*.cdn.test", "rejections:0"}},
        {"block with policy and options", "IP-CIDR,192.168.0.0/16,DIRECT,no-resolve", {},
         {"ipCidr:192.168.0.0/16", "rejections:0"}},
        {"IPv6 block", "IP-CIDR6,2001:db8::/32,DIRECT", {}, {"ipCidr6:2001:db8:0:0:0:0:0:0/32", "rejections:0"}},
        {"unreadable block", "IP-CIDR,10.0.0.300/8,DIRECT", {}, {"rejections:1"}},
        {"GEOIP", "GEOIP,CN,DIRECT", {}, {"rejections:1"}},
        {"MATCH", "MATCH,PROXY", {}, {"rejections:1"}},
        {"known type without a value", "DOMAIN-SUFFIX,", {}, {"rejections:1"}},
        {"known type with a blank value", "DOMAIN-SUFFIX, ,DIRECT", {}, {"rejections:1"}},
        {"lower case is split into tokens", "domain-suffix,example.com,direct", {},
         {"domainSuffix:example.com", "rejections:2"}},
    });
}

TEST(BypassImport, LineEndings) {
    runCases({
        {"line feeds", "a.test\nb.test", {}, {"domainSuffix:a.test", "domainSuffix:b.test", "rejections:0"}},
        {"carriage return line feeds", "a.test\r\nb.test\r\n", {}, {"domainSuffix:a.test", "domainSuffix:b.test", "rejections:0"}},
        {"lone carriage returns", "a.test\rb.test\r\rc.test", {},
         {"domainSuffix:a.test", "domainSuffix:b.test", "domainSuffix:c.test", "rejections:0"}},
        {"a forced keyword per line", "alpha\r\nbeta\rgamma\n", BypassKind::domainKeyword,
         {"domainKeyword:alpha", "domainKeyword:beta", "domainKeyword:gamma", "rejections:0"}},
        {"nothing but blank lines", "\n\r\n  \r", {}, {"rejections:0"}},
    });
    EXPECT_TRUE(parseBypassInput(QStringLiteral("\n# only a comment\n")).isEmpty());
}

// A value holding a comma would become "DOMAIN-KEYWORD,a,REJECT,DIRECT" (a policy of the input's
// choosing); a control character breaks the document. Both are refused at import.
TEST(BypassImport, RefusesValuesThatWouldBreakARuleLine) {
    runCases({
        {"forced keyword with a comma", "a,REJECT", BypassKind::domainKeyword, {"rejections:1"}},
        {"forced wildcard with a comma", "*.a.test,REJECT", BypassKind::domainWildcard, {"rejections:1"}},
        {"forced keyword with a control character", QStringLiteral("ab") + QChar(0x01) + "c", BypassKind::domainKeyword,
         {"rejections:1"}},
        {"forced wildcard with a tab inside", "*.a\tb", BypassKind::domainWildcard, {"rejections:1"}},
        {"forced keyword with a next-line character", QStringLiteral("a") + QChar(0x85) + "b", BypassKind::domainKeyword,
         {"rejections:1"}},
        {"rule line value with a control character", QStringLiteral("DOMAIN-KEYWORD,ev") + QChar(0x1b) + "il,DIRECT", {},
         {"rejections:1"}},
        {"rule line with a clean value still passes", "DOMAIN-KEYWORD,clean,REJECT", {},
         {"domainKeyword:clean", "rejections:0"}},
    });
}

TEST(BypassImport, DetectAndParseIpEntryDirectly) {
    EXPECT_FALSE(detectBypassRules(QStringLiteral("   ")).has_value());
    EXPECT_FALSE(parseIpEntry(QString()).has_value());
    EXPECT_FALSE(parseIpEntry(QStringLiteral("-10.0.0.1")).has_value());
    EXPECT_FALSE(parseIpEntry(QStringLiteral("example.com")).has_value());
    const auto rules = detectBypassRules(QStringLiteral(" 172.16.0.0-172.31.255.255 "));
    ASSERT_TRUE(rules.has_value());
    ASSERT_EQ(rules->size(), 1);
    EXPECT_EQ(rules->first(), (BypassRule{BypassKind::ipCidr, QStringLiteral("172.16.0.0/12"), true, std::nullopt}));
}

TEST(BypassImport, APasteOfAnySizeReadsTheSameOffTheLoop) {
    QString hostsFile;
    for (int i = 0; i < 3000; ++i) {
        hostsFile += QStringLiteral("0.0.0.0 ads%1.example.com\n").arg(i);
    }
    hostsFile += QStringLiteral("not a rule\n");
    for (const QString& text : {QStringLiteral("one.test, 10.0.0.1"), hostsFile}) {
        const BypassImportResult direct = parseBypassInput(text);
        EXPECT_EQ(test::await(parseBypassInputOffLoop(text)), direct);
    }
    EXPECT_EQ(test::await(parseBypassInputOffLoop(hostsFile, BypassKind::domainSuffix)),
              parseBypassInput(hostsFile, BypassKind::domainSuffix));
}
