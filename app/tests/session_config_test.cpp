// The session configuration: the user's direct rules in front of a profile's own.

#include "base/yaml_json.h"
#include "bypass/bypass_compile.h"
#include "data/session/session_config.h"
#include "mihomo/app_process_rules.h"
#include "test_support/async.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

// Builds an enabled rule with no optional fourth value; a test that needs a disabled one derives
// it with `withEnabled(false)`.
BypassRule domain(const QString& value) { return BypassRule{BypassKind::domainSuffix, value, true, std::nullopt}; }

TEST(ComposeSessionConfig, PutsTheUserRulesFirstAndAppRulesOnlyInTheRulesMode) {
    // The disabled rule appears in none of the expected lists, so composing it in by mistake
    // breaks both the text comparison and the count below.
    const QList<BypassRule> rules = {domain(QStringLiteral("lan.example")), domain(QStringLiteral("off.example")).withEnabled(false)};
    const QStringList apps = {QStringLiteral("/Applications/Mail.app")};
    const QString config = QStringLiteral("proxies: []\nrules:\n  - MATCH,PROXY\n");
    struct Case {
        PerAppExclusion mode;
        QStringList lines;
    };
    const QStringList site = {QStringLiteral("DOMAIN-SUFFIX,lan.example,DIRECT")};
    for (const Case& c : {Case{PerAppExclusion::rules, site + appProcessDirectRules(apps)},
                          Case{PerAppExclusion::appPackages, site}, Case{PerAppExclusion::none, site}}) {
        const QString composed = composeSessionConfig(config, rules, apps, c.mode);
        EXPECT_EQ(composed, prependRules(config, c.lines));
        // The comparison above leans on `prependRules` itself; parsing the result checks
        // separately that the lines landed inside the YAML `rules` list.
        const Json json = Json::parse(composed.toStdString());
        // The config brings one rule of its own: in the rules mode one site line and one app line
        // make 3, in the other modes the site line alone makes 2.
        ASSERT_EQ(json["rules"].size(), static_cast<std::size_t>(c.lines.size() + 1));
        EXPECT_EQ(json["rules"].back(), "MATCH,PROXY");
    }
    // Were this list empty, the rules mode would expect the same lines as the other modes and the
    // loop would no longer tell them apart.
    ASSERT_EQ(appProcessDirectRules(apps).size(), 1);

    // Nothing to put the lines in front of: the text comes back as it was.
    for (const QString& text : {QStringLiteral("proxies: []\n"), QStringLiteral("- a\n- b\n"), QStringLiteral("rules: [unclosed")}) {
        EXPECT_EQ(composeSessionConfig(text, rules, apps, PerAppExclusion::rules), text);
    }
}

TEST(ComposeSessionConfig, TheWorkerGivesTheSameText) {
    const QString config = QStringLiteral("rules:\n  - MATCH,DIRECT\n");
    const QList<BypassRule> rules = {domain(QStringLiteral("lan.example"))};
    EXPECT_EQ(test::await(composeSessionConfigOnWorker(config, rules, {}, PerAppExclusion::rules)),
              composeSessionConfig(config, rules, {}, PerAppExclusion::rules));
}

} // namespace
} // namespace tarvel
