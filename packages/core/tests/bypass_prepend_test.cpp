#include "bypass/bypass_compile.h"

#include "base/yaml_json.h"
#include "test_support/async.h"

#include <gtest/gtest.h>

using namespace tarvel;

namespace {
const QStringList kLines{"DOMAIN-SUFFIX,bank.test,DIRECT", "IP-CIDR,10.0.0.0/8,DIRECT"};
}

TEST(BypassPrepend, AnswersTheTextUnchangedWhenThereIsNothingToPutFirst) {
    struct Row {
        const char* name;
        QString configuration;
        QStringList lines;
    };
    const Row rows[] = {
        {"no lines", "rules:\n  - MATCH,PROXY\n", {}},
        {"not YAML", "rules: [unclosed\n  - : :", kLines},
        {"a YAML list", "- a\n- b\n", kLines},
        {"a JSON list", R"(["MATCH,PROXY"])", kLines},
        {"a scalar", "just text", kLines},
        {"empty text", "", kLines},
        {"a mapping without rules", "mode: rule\nproxies: []\n", kLines},
        {"rules that are not a list", "rules: MATCH,PROXY\n", kLines},
        {"rules that are a mapping", R"({"rules":{"a":1}})", kLines},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(prependRules(row.configuration, row.lines), row.configuration);
    }
}

TEST(BypassPrepend, PutsTheLinesFirstInARealConfiguration) {
    const QString configuration = QStringLiteral(
        "mixed-port: 7890\n"
        "mode: rule\n"
        "proxies:\n"
        "  - name: \"Узел 1\"\n"
        "    type: ss\n"
        "    server: 198.51.100.1\n"
        "    port: 8388\n"
        "    cipher: aes-128-gcm\n"
        "    password: secret\n"
        "proxy-groups:\n"
        "  - name: PROXY\n"
        "    type: select\n"
        "    proxies: [\"Узел 1\", DIRECT]\n"
        "rules:\n"
        "  - DOMAIN-SUFFIX,local,DIRECT\n"
        "  - GEOIP,CN,DIRECT\n"
        "  - MATCH,PROXY\n");
    const QString answer = prependRules(configuration, kLines);
    const Json document = Json::parse(answer.toStdString());
    const Json expectedRules = Json::parse(R"([
        "DOMAIN-SUFFIX,bank.test,DIRECT", "IP-CIDR,10.0.0.0/8,DIRECT",
        "DOMAIN-SUFFIX,local,DIRECT", "GEOIP,CN,DIRECT", "MATCH,PROXY"])");
    EXPECT_EQ(document["rules"], expectedRules);
    // Everything else stays, in its order.
    std::vector<std::string> keys;
    for (const auto& [key, value] : document.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"mixed-port", "mode", "proxies", "proxy-groups", "rules"}));
    EXPECT_EQ(document["mixed-port"], 7890);
    EXPECT_EQ(document["proxies"][0]["name"], "Узел 1");
    EXPECT_EQ(document["proxies"][0]["port"], 8388);
}

TEST(BypassPrepend, AcceptsJsonAndAnEmptyRulesList) {
    const QString answer = prependRules(QStringLiteral(R"({"mode":"rule","rules":[]})"), kLines);
    EXPECT_EQ(answer.toStdString(),
              R"({"mode":"rule","rules":["DOMAIN-SUFFIX,bank.test,DIRECT","IP-CIDR,10.0.0.0/8,DIRECT"]})");
}
