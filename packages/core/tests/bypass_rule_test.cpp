#include "bypass/bypass_compile.h"
#include "bypass/bypass_import_result.h"
#include "bypass/bypass_rule.h"

#include "test_support/async.h"

#include <gtest/gtest.h>

using namespace tarvel;

namespace {
BypassRule rule(BypassKind kind, const QString& value, bool enabled = true,
                std::optional<QString> note = std::nullopt) {
    return BypassRule{kind, value, enabled, std::move(note)};
}
} // namespace

TEST(BypassRule, KindNamesAndCoreTypes) {
    struct Row {
        BypassKind kind;
        const char* name;
        const char* type;
    };
    const Row rows[] = {
        {BypassKind::domainSuffix, "domainSuffix", "DOMAIN-SUFFIX"},
        {BypassKind::domainExact, "domainExact", "DOMAIN"},
        {BypassKind::domainKeyword, "domainKeyword", "DOMAIN-KEYWORD"},
        {BypassKind::domainWildcard, "domainWildcard", "DOMAIN-WILDCARD"},
        {BypassKind::ipCidr, "ipCidr", "IP-CIDR"},
        {BypassKind::ipCidr6, "ipCidr6", "IP-CIDR6"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(bypassKindName(row.kind), QString::fromLatin1(row.name));
        EXPECT_EQ(clashType(row.kind), QString::fromLatin1(row.type));
        EXPECT_EQ(bypassKindFromName(QString::fromLatin1(row.name)), row.kind);
    }
    EXPECT_FALSE(bypassKindFromName(QStringLiteral("DomainSuffix")).has_value());
    EXPECT_FALSE(bypassKindFromName(QStringLiteral("DOMAIN-SUFFIX")).has_value());
}

TEST(BypassRule, KeyLowerCasesOnlyDomainKinds) {
    EXPECT_EQ(rule(BypassKind::domainSuffix, QStringLiteral("Foo.COM")).key(), QStringLiteral("domainSuffix|foo.com"));
    EXPECT_EQ(rule(BypassKind::domainKeyword, QStringLiteral("GooGle")).key(), QStringLiteral("domainKeyword|google"));
    EXPECT_EQ(rule(BypassKind::ipCidr6, QStringLiteral("2001:DB8:0:0:0:0:0:0/32")).key(),
              QStringLiteral("ipCidr6|2001:DB8:0:0:0:0:0:0/32"));
    EXPECT_EQ(rule(BypassKind::domainExact, QStringLiteral("a.test"), false, QStringLiteral("n")).key(),
              rule(BypassKind::domainExact, QStringLiteral("A.test")).key());
    EXPECT_NE(rule(BypassKind::domainExact, QStringLiteral("a.test")).key(),
              rule(BypassKind::domainSuffix, QStringLiteral("a.test")).key());
}

TEST(BypassRule, JsonRecordRoundTripsAndWritesNoteOnlyWhenSet) {
    const BypassRule plain = rule(BypassKind::ipCidr, QStringLiteral("10.0.0.0/8"), false);
    EXPECT_EQ(plain.toJson().dump(), R"({"kind":"ipCidr","value":"10.0.0.0/8","enabled":false})");
    EXPECT_EQ(BypassRule::fromJson(plain.toJson()), plain);

    const BypassRule noted = rule(BypassKind::domainSuffix, QStringLiteral("пример.рф"), true, QStringLiteral("банк"));
    EXPECT_EQ(noted.toJson().dump(), R"({"kind":"domainSuffix","value":"пример.рф","enabled":true,"note":"банк"})");
    EXPECT_EQ(BypassRule::fromJson(noted.toJson()), noted);
}

TEST(BypassRule, JsonReadingOfDamagedRecords) {
    struct Row {
        const char* json;
        std::optional<BypassRule> expected;
    };
    const Row rows[] = {
        {R"({"kind":"domainExact","value":"a.test"})", rule(BypassKind::domainExact, QStringLiteral("a.test"))},
        {R"({"kind":"domainExact","value":"a.test","enabled":"no","note":7})", rule(BypassKind::domainExact, QStringLiteral("a.test"))},
        {R"({"kind":"domainExact","value":""})", std::nullopt},
        {R"({"kind":"domainExact","value":5})", std::nullopt},
        {R"({"kind":"domainExact"})", std::nullopt},
        {R"({"kind":"DOMAIN","value":"a.test"})", std::nullopt},
        {R"({"value":"a.test"})", std::nullopt},
        {R"(["domainExact","a.test"])", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        EXPECT_EQ(BypassRule::fromJson(Json::parse(row.json)), row.expected);
    }
    EXPECT_THROW((void)BypassRule::fromJson(Json::parse(R"({"kind":3,"value":"a.test"})")), BypassRecordError);
    EXPECT_THROW((void)BypassRule::fromJson(Json::parse(R"({"kind":null,"value":"a.test"})")), BypassRecordError);
}

TEST(BypassCompile, EnabledRulesInOrderAsDirectLines) {
    const QList<BypassRule> rules{
        rule(BypassKind::domainSuffix, QStringLiteral("Example.com")),
        rule(BypassKind::domainKeyword, QStringLiteral("ads"), false),
        rule(BypassKind::ipCidr, QStringLiteral("10.0.0.0/8")),
        rule(BypassKind::ipCidr6, QStringLiteral("2001:db8:0:0:0:0:0:0/32")),
        rule(BypassKind::domainWildcard, QStringLiteral("*.cdn.test")),
        rule(BypassKind::domainExact, QStringLiteral("api.test")),
    };
    EXPECT_EQ(compileBypassRules(rules), (QStringList{
                                             "DOMAIN-SUFFIX,Example.com,DIRECT",
                                             "IP-CIDR,10.0.0.0/8,DIRECT",
                                             "IP-CIDR6,2001:db8:0:0:0:0:0:0/32,DIRECT",
                                             "DOMAIN-WILDCARD,*.cdn.test,DIRECT",
                                             "DOMAIN,api.test,DIRECT",
                                         }));
    EXPECT_TRUE(compileBypassRules({}).isEmpty());
}

// Stored records never passed the import checks: a value with a comma or a control character
// would inject a policy or break the configuration (including the block-all one), so it is left out.
TEST(BypassCompile, SkipsStoredValuesThatWouldBreakARuleLine) {
    const Json stored = Json::parse(R"([
        {"kind":"domainKeyword","value":"a,REJECT"},
        {"kind":"domainSuffix","value":"ok.test"},
        {"kind":"ipCidr","value":"10.0.0.0/8,REJECT"},
        {"kind":"domainExact","value":"line\nbreak.test"},
        {"kind":"domainKeyword","value":"tab\there"}
    ])");
    QList<BypassRule> rules;
    for (const Json& record : stored) {
        rules.append(*BypassRule::fromJson(record));
    }
    EXPECT_EQ(compileBypassRules(rules), QStringList{"DOMAIN-SUFFIX,ok.test,DIRECT"});
}

TEST(BypassImportResult, IsEmptyOnlyWithoutRulesAndRejections) {
    EXPECT_TRUE(BypassImportResult{}.isEmpty());
    EXPECT_FALSE((BypassImportResult{{}, {BypassRejection{}}}).isEmpty());
    EXPECT_FALSE((BypassImportResult{{rule(BypassKind::domainSuffix, QStringLiteral("a.test"))}, {}}).isEmpty());
}
