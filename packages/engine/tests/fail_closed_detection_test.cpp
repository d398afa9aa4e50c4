#include "mihomo/fail_closed_detection.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarvel;

namespace {

Json blockAllProxies() {
    return Json::parse(R"J({
      "DIRECT": {"type": "Direct"}, "REJECT": {"type": "Reject"}, "REJECT-DROP": {"type": "RejectDrop"},
      "COMPATIBLE": {"type": "Compatible"}, "PASS": {"type": "Pass"}, "PASS-RULE": {"type": "PassRule"},
      "GLOBAL": {"type": "Selector", "now": "DIRECT", "all": ["DIRECT", "REJECT"]}})J");
}

Json blockAllRules() {
    return Json::parse(R"J([
      {"type": "DomainSuffix", "payload": "corp.example", "proxy": "DIRECT"},
      {"type": "IPCIDR", "payload": "127.0.0.0/8", "proxy": "DIRECT"},
      {"type": "Match", "payload": "", "proxy": "REJECT"}])J");
}

} // namespace

TEST(FailClosedDetection, RuleShape) {
    EXPECT_TRUE(hasFailClosedRuleShape(blockAllRules()));
    EXPECT_TRUE(hasFailClosedRuleShape(Json::parse(R"J([{"type": "Match", "proxy": "REJECT"}])J")));
    const std::vector<std::pair<const char*, const char*>> misses = {
        {"empty", "[]"},
        {"not a list", R"J({"type": "Match", "proxy": "REJECT"})J"},
        {"match to DIRECT", R"J([{"type": "Match", "proxy": "DIRECT"}])J"},
        {"match spelled MATCH", R"J([{"type": "MATCH", "proxy": "REJECT"}])J"},
        {"no final match", R"J([{"type": "IPCIDR", "proxy": "REJECT"}])J"},
        {"an earlier match", R"J([{"type": "Match", "proxy": "REJECT"}, {"type": "Match", "proxy": "REJECT"}])J"},
        {"a rule to a server", R"J([{"type": "Domain", "proxy": "HK"}, {"type": "Match", "proxy": "REJECT"}])J"},
        {"an untyped rule", R"J([{"type": "", "proxy": "DIRECT"}, {"type": "Match", "proxy": "REJECT"}])J"},
        {"a text rule", R"J(["MATCH,REJECT"])J"},
    };
    for (const auto& [what, rules] : misses) {
        EXPECT_FALSE(hasFailClosedRuleShape(Json::parse(rules))) << what;
    }
}

TEST(FailClosedDetection, RuntimeNearMisses) {
    EXPECT_TRUE(isFailClosedRuntime(QStringLiteral("rule"), blockAllProxies(), blockAllRules()));
    Json swapped = blockAllProxies();
    swapped["GLOBAL"]["all"] = Json::array({"REJECT", "DIRECT"});
    swapped["GLOBAL"]["now"] = "REJECT";
    EXPECT_TRUE(isFailClosedRuntime(QStringLiteral("rule"), swapped, blockAllRules()));
    Json fewer = blockAllProxies();
    fewer.erase("PASS-RULE");
    EXPECT_TRUE(isFailClosedRuntime(QStringLiteral("rule"), fewer, blockAllRules()));

    const std::vector<std::pair<const char*, std::function<void(Json&)>>> misses = {
        {"one subscription server", [](Json& p) { p["HK"] = {{"type", "Shadowsocks"}}; }},
        {"a third GLOBAL member", [](Json& p) { p["GLOBAL"]["all"].push_back("HK"); }},
        {"GLOBAL on another member", [](Json& p) { p["GLOBAL"]["now"] = "PASS"; }},
        {"GLOBAL not a selector", [](Json& p) { p["GLOBAL"]["type"] = "Fallback"; }},
        {"GLOBAL listing DIRECT twice", [](Json& p) { p["GLOBAL"]["all"] = Json::array({"DIRECT", "DIRECT"}); }},
        {"a built-in of another type", [](Json& p) { p["PASS"]["type"] = "Direct"; }},
        {"no REJECT", [](Json& p) { p.erase("REJECT"); }},
        {"a non-object entry", [](Json& p) { p["COMPATIBLE"] = "Compatible"; }},
    };
    for (const auto& [what, change] : misses) {
        Json proxies = blockAllProxies();
        change(proxies);
        EXPECT_FALSE(isFailClosedRuntime(QStringLiteral("rule"), proxies, blockAllRules())) << what;
    }
    EXPECT_FALSE(isFailClosedRuntime(QStringLiteral("global"), blockAllProxies(), blockAllRules()));
    EXPECT_FALSE(isFailClosedRuntime(QStringLiteral("Rule"), blockAllProxies(), blockAllRules()));
    Json toDirect = blockAllRules();
    toDirect.back()["proxy"] = "DIRECT";
    EXPECT_FALSE(isFailClosedRuntime(QStringLiteral("rule"), blockAllProxies(), toDirect));
}
