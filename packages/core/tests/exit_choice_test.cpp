/*
 * Pins down how a VPN session's exit is found and changed: which rule target carries traffic,
 * which node a group ends at, and when a group's selection should move. Each test runs a table of
 * cases through one or two functions and streams the case's name or input, so a failure shows
 * which row broke. The pure functions take topologies built by the helpers below. The functions
 * that act on an engine get a scripted one, whose answers are set before the call and whose
 * recorded calls are read after it.
 */
#include "connection/exit_choice.h"
#include "connection/exit_members.h"
#include "connection/session_exit.h"
#include "engine_test_support/scripted_vpn_engine.h"
#include "test_support/async.h"
#include "vpn_engine/engine_error_code.h"
#include "vpn_engine/engine_exception.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace tarvel;
using tarvel::test::ScriptedVpnEngine;

namespace {

ProxyGroup group(QString name, ProxyGroupKind kind, std::optional<QString> now, QStringList all) {
    return ProxyGroup{std::move(name), kind, std::move(now), std::move(all)};
}

// Shorthand for the kind of group most cases need. A null selection means the group reports no
// current member, which the tested functions treat differently from a selected pseudo-exit such as
// DIRECT.
ProxyGroup selector(QString name, std::optional<QString> now, QStringList all) {
    return group(std::move(name), ProxyGroupKind::selector, std::move(now), std::move(all));
}

// Derives the node map from the groups so the two agree: group names become nodes of type
// "Selector" whatever the group's kind, and members that are not groups become "Shadowsocks". Even
// a member called PASS gets that type, so where the tests expect it to be recognised, its name
// decides and not its node type.
ProxyTopology topologyOf(QList<ProxyGroup> groups, std::map<QString, QString> nodeTypes = {}) {
    ProxyTopology t;
    t.groups = std::move(groups);
    for (const auto& g : t.groups) {
        // Assignment overwrites on purpose of order: a group listed as a member of an earlier
        // group already has a "Shadowsocks" entry here. With Chain before Hop, Hop is first added
        // as a member and then becomes "Selector" on its own turn.
        t.nodes[g.name] = ProxyNode{"Selector", std::nullopt, std::nullopt};
        for (const auto& member : g.all) {
            // try_emplace leaves an existing entry alone, so a member that is an earlier group
            // keeps its "Selector" type.
            t.nodes.try_emplace(member, ProxyNode{"Shadowsocks", std::nullopt, std::nullopt});
        }
    }
    // Explicit types go in last, so they win over the ones derived above; this is how "Node X"
    // becomes a node of type "Pass".
    for (const auto& [name, type] : nodeTypes) {
        t.nodes[name] = ProxyNode{type, std::nullopt, std::nullopt};
    }
    return t;
}

// The quotes keep an empty string, and a value that reads none, apart from a missing value in
// failure messages.
std::string text(const std::optional<QString>& value) {
    return value ? '"' + value->toStdString() + '"' : "none";
}

} // namespace

// Targets come back in rule order with their case kept, and a field after the target is ignored.
// Input that cannot be read as a mapping with a list of rules gives an empty list instead of an
// exception.
TEST(SessionExit, MatchTargetsFromTheConfiguration) {
    struct Case {
        const char* configuration;
        QStringList targets;
    };
    // For "' match ,  Proxy  '" the text is split at the comma and both parts are trimmed, leaving
    // match and Proxy. A rule whose target is missing or blank after trimming adds nothing, and
    // neither does an entry that is a number or null.
    const std::vector<Case> cases = {
        {"rules:\n  - DOMAIN,example.com,DIRECT\n  - MATCH,Proxy\n", {"Proxy"}},
        {"rules:\n  - ' match ,  Proxy  '\n", {"Proxy"}},
        {"rules:\n  - match,proxy\n  - MATCH,Auto,extra\n", {"proxy", "Auto"}},
        // Any case, and white space that trimming removes (a no-break space among it); a longer
        // word holding "match" is another rule type.
        {"rules:\n  - MaTcH,Mixed\n  - \"\u00a0MATCH\u00a0,Spaced\"\n  - NOMATCH,Other\n  - MATCHES,More\n",
         {"Mixed", "Spaced"}},
        {"rules:\n  - MATCH\n  - MATCH,\n  - 'MATCH, '\n  - 5\n  - ~\n", {}},
        {R"({"rules": ["GEOIP,CN,DIRECT", "MATCH,Auto"]})", {"Auto"}},
        {"{mode: rule, rules: [MATCH,Proxy]}", {}}, // a flow sequence: two rules "MATCH" and "Proxy"
        {"rules: [\n", {}},
        {"- MATCH,Proxy\n", {}},
        {"rules: MATCH,Proxy\n", {}},
        {"", {}},
        {"proxies: []\n", {}},
    };
    for (const auto& c : cases) {
        // The decoding matters for the no-break space case: that character takes two bytes in
        // UTF-8, and reading them as Latin-1 would leave a stray letter that trimming does not
        // remove.
        EXPECT_EQ(sessionExitTargets(QString::fromUtf8(c.configuration)), c.targets) << c.configuration;
    }
    // The overload for an already parsed document must give the same answer as the text form.
    EXPECT_EQ(sessionExitTargets(Json::parse(R"({"rules": ["MATCH,Proxy"]})")), QStringList{"Proxy"});
}

// The answer is the first target that does not pass traffic on to the next rule. A target is a
// pass-through when it is PASS itself or when its selections lead to PASS or to a node of type
// Pass.
TEST(SessionExit, DispatchTargetSkipsPassThroughs) {
    // Auto reaches a pass through its node's type, Chain reaches one by name after two steps, A
    // and B select each other, and Empty has no selection to follow.
    const auto topology = topologyOf({selector("Auto", "Node X", {"Node X"}), selector("Chain", "Hop", {"Hop"}),
                                      selector("Hop", "PASS", {"PASS"}), selector("A", "B", {"B"}),
                                      selector("B", "A", {"A"}), selector("Empty", std::nullopt, {"n1"})},
                                     {{"Node X", "Pass"}});
    auto lowerPass = topology;
    lowerPass.nodes["Node X"].type = "pass";
    auto notPass = topology;
    // The type is compared as a whole word: "Passthrough" merely starts with "pass", so Auto
    // remains a usable target.
    notPass.nodes["Node X"].type = "Passthrough";

    struct Case {
        QStringList targets;
        std::optional<ProxyTopology> topology;
        std::optional<QString> expected;
    };
    // Without a topology only the literal name can be judged, so Auto is returned although the
    // topology would rule it out. With it, {Auto, Proxy} skips Auto and returns Proxy, even though
    // no group or node of that name exists there. A cycle or a missing selection does not count as
    // a pass.
    const std::vector<Case> cases = {
        {{"PASS", "Auto"}, std::nullopt, "Auto"},
        {{"PASS", "Auto"}, topology, std::nullopt},  // Auto selects a node of type Pass
        {{"PASS", "Auto"}, lowerPass, std::nullopt}, // any case
        {{"Auto", "Proxy"}, topology, "Proxy"},
        {{"Auto"}, notPass, "Auto"},
        {{"Chain", "A"}, topology, "A"}, // Chain -> Hop -> PASS; A <-> B is a cycle, not a pass
        {{"Empty"}, topology, "Empty"},
        {{"pass"}, std::nullopt, "pass"}, // exact comparison
        {{"PASS"}, std::nullopt, std::nullopt},
        {{}, topology, std::nullopt},
    };
    for (const auto& c : cases) {
        // The suffix tells apart rows that share a target list and differ in having a topology.
        EXPECT_EQ(sessionDispatchTarget(c.targets, c.topology), c.expected)
            << c.targets.join(',').toStdString() << (c.topology ? " with topology" : "");
    }
}

TEST(SessionExit, DispatchExitName) {
    struct Case {
        std::optional<QString> target;
        RoutingMode mode;
        std::optional<QString> expected;
    };
    // The mode is decided first: global gives GLOBAL even with no target, and direct gives nothing
    // even with one. Only in rule mode does the target matter, and there pseudo-exits are matched
    // exactly, so "direct" is taken as an ordinary name.
    const std::vector<Case> cases = {
        {"Proxy", RoutingMode::rule, "Proxy"},        {"DIRECT", RoutingMode::rule, std::nullopt},
        {"direct", RoutingMode::rule, "direct"},      {"REJECT-DROP", RoutingMode::rule, std::nullopt},
        {"PASS", RoutingMode::rule, std::nullopt},    {std::nullopt, RoutingMode::rule, std::nullopt},
        {"Proxy", RoutingMode::global, "GLOBAL"},     {std::nullopt, RoutingMode::global, "GLOBAL"},
        {"Proxy", RoutingMode::direct, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dispatchExitName(c.target, c.mode), c.expected)
            << text(c.target) << " " << toString(c.mode).toStdString();
    }
}

// Follows each group's current selection until it reaches a name that is not a group. The walk has
// to detect revisited groups, since A and B select each other and would otherwise never end.
TEST(SessionExit, ResolveExitNodeFollowsSelections) {
    auto topology =
        topologyOf({selector("Proxy", "Auto", {"Auto", "Tokyo"}),
                    group("Auto", ProxyGroupKind::urlTest, "Tokyo", {"Tokyo", "Osaka"}), selector("A", "B", {"B"}),
                    selector("B", "A", {"A"}), selector("NoNow", std::nullopt, {"Tokyo"}),
                    selector("EmptyNow", "", {"Tokyo"}), selector("Ghost", "Removed", {"Removed"}),
                    selector("Dup", "Tokyo", {"Tokyo"}), selector("Dup", "Osaka", {"Osaka"})});
    // The helper registers every member as a node, so the entry is removed to leave Ghost with a
    // selection that the node map does not know.
    topology.nodes.erase("Removed");
    struct Case {
        QString name;
        std::optional<QString> expected;
    };
    // Proxy leads to Auto and then to Tokyo, which is a plain node and so the result. An unknown
    // starting name gives nothing, whereas an unknown name reached through a selection is
    // accepted. An empty selection is treated like a missing one.
    const std::vector<Case> cases = {
        {"Proxy", "Tokyo"},      {"Auto", "Tokyo"},          {"Tokyo", "Tokyo"},        {"A", std::nullopt},
        {"NoNow", std::nullopt}, {"EmptyNow", std::nullopt}, {"Nowhere", std::nullopt}, {"", std::nullopt},
        {"Ghost", "Removed"}, // a selection the nodes do not list still ends the walk
        {"Dup", "Osaka"},     // the last group of a shared name counts
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolveExitNode(topology, c.name), c.expected) << c.name.toStdString();
    }
    EXPECT_EQ(resolveExitNode(std::nullopt, "Proxy"), std::nullopt);
}

TEST(SessionExit, GlobalSteerTarget) {
    // Makes a GLOBAL group whose selection and members vary by case; the default members include
    // Proxy, so membership fails only where a case asks for it.
    const auto withNow = [](std::optional<QString> now, QStringList all = {"DIRECT", "Proxy", "Auto"}) {
        return topologyOf({selector("GLOBAL", std::move(now), std::move(all)), selector("Proxy", "n", {"n", "m"})});
    };
    struct Case {
        const char* name;
        std::optional<QString> target;
        std::optional<ProxyTopology> topology;
        std::optional<QString> expected;
    };
    // A result means GLOBAL should be moved to that name. In the "direct" and empty target rows
    // the target is a member, so the refusal comes from the name itself and not from membership.
    // In the last row the second GLOBAL sits on DIRECT and would yield Proxy, so an empty result
    // shows that the first one was read; resolveExitNode, by contrast, uses the last group of a
    // shared name.
    const std::vector<Case> cases = {
        {"GLOBAL on DIRECT", "Proxy", withNow("DIRECT"), "Proxy"},
        {"GLOBAL on reject-drop (upper-cased)", "Proxy", withNow("reject-drop"), "Proxy"},
        {"GLOBAL already on the target", "Proxy", withNow("Proxy"), std::nullopt},
        {"target not a member", "Other", withNow("DIRECT"), std::nullopt},
        {"GLOBAL without selection", "Proxy", withNow(std::nullopt), std::nullopt},
        {"target is a pseudo-exit in any case", "direct", withNow("DIRECT", {"direct"}), std::nullopt},
        {"empty target", "", withNow("DIRECT", {""}), std::nullopt},
        {"no target", std::nullopt, withNow("DIRECT"), std::nullopt},
        {"no topology", "Proxy", std::nullopt, std::nullopt},
        {"no GLOBAL", "Proxy", topologyOf({selector("Proxy", "n", {"n"})}), std::nullopt},
        {"first GLOBAL counts", "Proxy",
         topologyOf({selector("GLOBAL", "Proxy", {"Proxy"}), selector("GLOBAL", "DIRECT", {"DIRECT", "Proxy"})}),
         std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(globalSteerTarget(c.target, c.topology), c.expected) << c.name;
    }
}

TEST(ExitMembers, PseudoExitsAndMemberLists) {
    for (const char* name : {"DIRECT", "REJECT", "REJECT-DROP", "PASS"}) {
        EXPECT_FALSE(isRememberableExit(name)) << name;
    }
    // The comparison is exact: lower case, a trailing space or an empty name do not match a
    // pseudo-exit, so each counts as rememberable.
    for (const char* name : {"direct", "Tokyo", "", "PASS "}) {
        EXPECT_TRUE(isRememberableExit(name)) << name;
    }

    // The two lists differ in one point. The offered list drops pseudo-exits except the one now
    // selected, while the carrying list drops them all; both keep member order. With PASS selected
    // among A, PASS and REJECT, offered is A and PASS, and carrying is A alone.
    struct Case {
        std::optional<QString> now;
        QStringList all;
        QStringList offered;
        QStringList carrying;
    };
    const std::vector<Case> cases = {
        {"DIRECT", {"DIRECT", "A", "B"}, {"DIRECT", "A", "B"}, {"A", "B"}},
        {"A", {"DIRECT", "A", "B"}, {"A", "B"}, {"A", "B"}},
        {std::nullopt, {"B", "REJECT", "A"}, {"B", "A"}, {"B", "A"}},
        {"PASS", {"A", "PASS", "REJECT"}, {"A", "PASS"}, {"A"}},
    };
    for (const auto& c : cases) {
        const auto g = selector("G", c.now, c.all);
        EXPECT_EQ(offeredServerMembers(g), c.offered) << c.all.join(',').toStdString();
        EXPECT_EQ(carryingMembers(g), c.carrying) << c.all.join(',').toStdString();
    }

    struct KindCase {
        ProxyGroupKind kind;
        bool selfMeasuring;
    };
    // A relay is a group but does not measure its members, so it stays on the false side along
    // with the selector.
    for (const auto& c : std::vector<KindCase>{{ProxyGroupKind::selector, false},
                                               {ProxyGroupKind::urlTest, true},
                                               {ProxyGroupKind::fallback, true},
                                               {ProxyGroupKind::loadBalance, true},
                                               {ProxyGroupKind::relay, false},
                                               {ProxyGroupKind::other, false}}) {
        EXPECT_EQ(isSelfMeasuringKind(c.kind), c.selfMeasuring) << toString(c.kind).toStdString();
    }
}

// Both functions report in the order of the topology's groups, not in the order of the parent's
// member list. Tokyo is left out because it is not a group, and Unlisted because Proxy does not
// contain it.
TEST(ExitMembers, MemberGroupsInTopologyOrder) {
    const auto proxy = selector("Proxy", "Auto", {"Tokyo", "Fallback", "Auto", "Relay", "Balance"});
    const auto topology = topologyOf({group("Auto", ProxyGroupKind::urlTest, "Tokyo", {"Tokyo"}), proxy,
                                      group("Balance", ProxyGroupKind::loadBalance, "Tokyo", {"Tokyo"}),
                                      group("Relay", ProxyGroupKind::relay, "Tokyo", {"Tokyo"}),
                                      group("Fallback", ProxyGroupKind::fallback, "Tokyo", {"Tokyo"}),
                                      group("Auto", ProxyGroupKind::other, "Tokyo", {"Tokyo"}),
                                      group("Unlisted", ProxyGroupKind::urlTest, "Tokyo", {"Tokyo"})});
    // Fallback comes before Auto in Proxy's members but last here. Auto appears once, on the
    // strength of its url-test entry, although a later group of the same name has another kind.
    EXPECT_EQ(selfMeasuringMembers(topology, proxy), (QStringList{"Auto", "Balance", "Fallback"}));
    // Here the later Auto entry decides the kind, so a shared name gives "other", unlike in the
    // self-measuring list above.
    EXPECT_EQ(groupMembersOf(topology, proxy), (MemberKinds{{"Auto", ProxyGroupKind::other},
                                                            {"Balance", ProxyGroupKind::loadBalance},
                                                            {"Relay", ProxyGroupKind::relay},
                                                            {"Fallback", ProxyGroupKind::fallback}}));

    const auto t1 = Timestamp::fromSeconds(100);
    const auto t2 = Timestamp::fromSeconds(200);
    EXPECT_EQ(lastMeasuredAt({}), std::nullopt);
    EXPECT_EQ(lastMeasuredAt({ProxyNode{"a", std::nullopt, std::nullopt}}), std::nullopt);
    // The newest time wins wherever it stands in the list, and it counts even when that node has
    // no delay: the middle node was measured at 200 without a result, later than the two at 100.
    EXPECT_EQ(lastMeasuredAt({ProxyNode{"a", 5, t1}, ProxyNode{"b", std::nullopt, t2}, ProxyNode{"c", 9, t1}}), t2);
}

TEST(ExitChoice, BestAlternateNode) {
    struct Case {
        const char* name;
        std::optional<QString> current;
        // A missing map means that no measurement could be taken, and the first other server is
        // then accepted unmeasured. A map in which nobody answered is a real result and yields no
        // alternate.
        std::optional<DelayMap> delays;
        QStringList members;
        std::optional<QString> expected;
    };
    // In "quickest" A has 10 ms but is the current node, so C at 120 beats B at 300. Delays of 0
    // and -1 both mean no answer, and DIRECT at 1 ms is passed over for B at 50.
    const std::vector<Case> cases = {
        {"no map: the first other server", "A", std::nullopt, {"DIRECT", "A", "B", "C"}, "B"},
        {"quickest", "A", DelayMap{{"A", 10}, {"B", 300}, {"C", 120}}, {"A", "B", "C"}, "C"},
        {"tie: the earlier member", std::nullopt, DelayMap{{"B", 80}, {"C", 80}}, {"B", "C"}, "B"},
        {"nobody answered", "A", DelayMap{{"B", 0}, {"C", -1}}, {"A", "B", "C"}, std::nullopt},
        {"pseudo-exits never chosen", std::nullopt, DelayMap{{"DIRECT", 1}, {"B", 50}}, {"DIRECT", "B"}, "B"},
        {"no candidates", "A", std::nullopt, {"A", "REJECT"}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bestAlternateNode(c.current, c.delays, c.members), c.expected) << c.name;
    }
}

// The order of preference is a pinned member that answered, then a self-measuring member that
// answered, then the quickest member. Nothing is returned when the winner is already selected, so
// a result always calls for a switch.
TEST(ExitChoice, ChooseExitNodeBranches) {
    const auto proxy = [](std::optional<QString> now) {
        return selector("Proxy", std::move(now), {"Auto", "Fast", "Pinned", "DIRECT"});
    };
    // A delay of 0 marks the pin as silent, while the map below lets it answer and also gives
    // DIRECT the lowest delay, which must not make it win.
    const DelayMap delays{{"Auto", 300}, {"Fast", 80}, {"Pinned", 0}};
    const DelayMap pinnedAnswers{{"Auto", 300}, {"Fast", 80}, {"Pinned", 150}, {"DIRECT", 1}};
    const QStringList selfMeasuring{"Auto"};
    struct Case {
        const char* name;
        ProxyGroup group;
        std::optional<DelayMap> delays;
        std::optional<QString> pinned;
        QStringList selfMeasuring;
        std::optional<QString> expected;
    };
    // With a silent pin Auto wins at 300 ms although Fast has 80, because a self-measuring group
    // outranks raw speed. With DIRECT pinned and no self-measuring members, DIRECT's 1 ms is
    // ignored both as pin and as quickest, and Fast at 80 beats Auto at 300.
    const std::vector<Case> cases = {
        {"pinned answers", proxy("Fast"), pinnedAnswers, "Pinned", selfMeasuring, "Pinned"},
        {"pinned answers and is current", proxy("Pinned"), pinnedAnswers, "Pinned", selfMeasuring, std::nullopt},
        {"silent pin: self-measuring member wins", proxy("Fast"), delays, "Pinned", selfMeasuring, "Auto"},
        {"pin not a member", proxy("Fast"), pinnedAnswers, "Elsewhere", selfMeasuring, "Auto"},
        {"pseudo-exit pin ignored", proxy("Auto"), pinnedAnswers, "DIRECT", {}, "Fast"},
        {"self-measuring member silent: quickest", proxy(std::nullopt), DelayMap{{"Fast", 80}, {"Pinned", 90}},
         std::nullopt, selfMeasuring, "Fast"},
        {"quickest already current", proxy("Fast"), delays, std::nullopt, {}, std::nullopt},
        {"tie: earlier member",
         selector("G", std::nullopt, {"X", "Y"}),
         DelayMap{{"X", 40}, {"Y", 40}},
         std::nullopt,
         {},
         "X"},
        {"no delays", proxy("Fast"), std::nullopt, "Pinned", selfMeasuring, std::nullopt},
        {"nobody answered", proxy("Fast"), DelayMap{}, std::nullopt, selfMeasuring, std::nullopt},
        {"one member", selector("G", std::nullopt, {"X"}), DelayMap{{"X", 40}}, std::nullopt, {}, std::nullopt},
        {"not a selector",
         group("G", ProxyGroupKind::urlTest, "X", {"X", "Y"}),
         DelayMap{{"Y", 40}},
         std::nullopt,
         {},
         std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chooseExitNode(c.group, c.delays, c.pinned, c.selfMeasuring), c.expected) << c.name;
    }
}

TEST(ExitChoice, ApplyExitChoiceSelectsAndLogsTheExactLine) {
    // Auto is a url-test group inside the topology because applyExitChoice is not handed the
    // self-measuring members; it has to find them there.
    const auto groups = [](std::optional<QString> now) {
        return QList<ProxyGroup>{selector("Proxy", std::move(now), {"Auto", "Fast", "Pinned"}),
                                 group("Auto", ProxyGroupKind::urlTest, "Fast", {"Fast"})};
    };
    struct Case {
        const char* name;
        std::optional<QString> now;
        DelayMap delays;
        std::optional<QString> pinned;
        bool switched;
        std::optional<QString> selected;
        QStringList lines;
    };
    // The log line depends on the reason for the choice: a pin is reported without a delay, other
    // choices with one. The note about a silent pin appears only if the pin belongs to this group,
    // so Osaka, which is not a member, leaves the plain form. A member absent from the delays
    // counts as silent.
    const std::vector<Case> cases = {
        {"self-measuring group over a silent pin",
         "Fast",
         {{"Auto", 300}, {"Fast", 80}},
         "Pinned",
         true,
         "Auto",
         {"Exit chosen: \"Auto\" (Proxy) — 300 ms — \"Pinned\" did not answer"}},
        {"the pinned server",
         "Fast",
         {{"Auto", 300}, {"Pinned", 500}},
         "Pinned",
         true,
         "Pinned",
         {"Exit set to \"Pinned\" (Proxy) — the server you picked"}},
        {"pinned and already current", "Pinned", {{"Pinned", 500}}, "Pinned", false, std::nullopt, {}},
        {"quickest without a pin",
         "Pinned",
         {{"Fast", 80}, {"Pinned", 90}},
         std::nullopt,
         true,
         "Fast",
         {"Exit chosen: \"Fast\" (Proxy) — 80 ms"}},
        {"pin of another group",
         std::nullopt,
         {{"Fast", 80}},
         "Osaka",
         true,
         "Fast",
         {"Exit chosen: \"Fast\" (Proxy) — 80 ms"}},
    };
    for (const auto& c : cases) {
        auto engine = std::make_shared<ScriptedVpnEngine>();
        engine->setProxies(topologyOf(groups(c.now)));
        engine->setGroupLatency("Proxy", c.delays);
        QStringList lines;
        const bool switched = test::await(applyExitChoice(
            engine, "Proxy", [&](const QString& line) { lines << line; }, c.pinned));
        EXPECT_EQ(switched, c.switched) << c.name;
        EXPECT_EQ(lines, c.lines) << c.name;
        const auto selects = engine->callsOf("selectNode");
        if (c.selected) {
            // The size check has to stop the test on failure, since the next line indexes the
            // first call.
            ASSERT_EQ(selects.size(), 1u) << c.name;
            EXPECT_EQ(selects[0].arguments, (QStringList{"Proxy", *c.selected})) << c.name;
        } else {
            EXPECT_TRUE(selects.empty()) << c.name;
        }
    }
}

TEST(ExitChoice, ApplyExitChoiceAnswersFalseWithoutAGroupToChooseIn) {
    // Passed to every call in this test, so a line logged on an early return or after a failed
    // selection fails the test.
    const auto noLog = [](const QString&) { ADD_FAILURE() << "no line expected"; };
    struct Case {
        const char* name;
        std::optional<ProxyTopology> topology;
    };
    const std::vector<Case> cases = {
        {"no topology", std::nullopt},
        {"no such group", topologyOf({selector("Other", "a", {"a", "b"})})},
        {"not a selector", topologyOf({group("Proxy", ProxyGroupKind::fallback, "a", {"a", "b"})})},
        {"one member", topologyOf({selector("Proxy", "a", {"a"})})},
    };
    for (const auto& c : cases) {
        auto engine = std::make_shared<ScriptedVpnEngine>();
        engine->setProxies(c.topology);
        // Delays are available for both members, so a false answer cannot be blamed on missing
        // measurements.
        engine->setGroupLatency("Proxy", DelayMap{{"a", 10}, {"b", 10}});
        EXPECT_FALSE(test::await(applyExitChoice(engine, "Proxy", noLog, std::nullopt))) << c.name;
        // The topology is read and nothing more: the group is rejected before any latency test or
        // selection is sent to the engine.
        EXPECT_EQ(engine->callNames(), QStringList{"proxies"}) << c.name;
    }

    // Engine failures reach the caller.
    auto engine = std::make_shared<ScriptedVpnEngine>();
    // Member b answers and a, the current one, does not, so the choice gets as far as selectNode,
    // where the failure is raised.
    engine->setProxies(topologyOf({selector("Proxy", "a", {"a", "b"})}));
    engine->setGroupLatency("Proxy", DelayMap{{"b", 10}});
    engine->failAlways("selectNode", EngineException(EngineErrorCode::configInvalid, 400));
    EXPECT_THROW(test::await(applyExitChoice(engine, "Proxy", noLog, std::nullopt)), EngineException);
}

// Selector groups are tried in topology order, and the first one that yields an alternate is
// switched; at most one selection is made per call.
TEST(ExitChoice, SwitchToBestAlternate) {
    const auto topology = topologyOf({group("Auto", ProxyGroupKind::urlTest, "Tokyo", {"Tokyo", "Osaka"}),
                                      selector("Proxy", "Tokyo", {"DIRECT", "Tokyo", "Osaka", "Seoul"}),
                                      selector("Streaming", "Tokyo", {"Tokyo", "Osaka", "Seoul"})});
    struct Case {
        const char* name;
        std::optional<DelayMap> proxyDelays;
        std::optional<DelayMap> streamingDelays;
        bool switched;
        QStringList selected;
        QStringList lines;
    };
    // In the first row Proxy has no measurements, so DIRECT and the current Tokyo are skipped and
    // Osaka is taken without consulting Streaming's delays. In the second, Proxy's only answer is
    // from its current node, so the search moves to Streaming, where Seoul at 120 beats Osaka at
    // 300. In the last, neither group has an answer from another server.
    const std::vector<Case> cases = {
        {"group test failed: first other server, unmeasured",
         std::nullopt,
         DelayMap{{"Osaka", 20}},
         true,
         {"Proxy", "Osaka"},
         {"Exit switched to \"Osaka\" (Proxy) — unmeasured, the probe could not be taken"}},
        {"nobody answered: the group is passed over",
         DelayMap{{"Tokyo", 90}, {"Osaka", 0}},
         DelayMap{{"Osaka", 300}, {"Seoul", 120}},
         true,
         {"Streaming", "Seoul"},
         {"Exit switched to \"Seoul\" (Streaming) — 120 ms, the quickest that answered"}},
        {"no group yields an alternate", DelayMap{}, DelayMap{{"Tokyo", 5}}, false, {}, {}},
    };
    for (const auto& c : cases) {
        auto engine = std::make_shared<ScriptedVpnEngine>();
        engine->setProxies(topology);
        engine->setGroupLatency("Proxy", c.proxyDelays);
        engine->setGroupLatency("Streaming", c.streamingDelays);
        // Log lines and the callback's marker share one list, so comparing it checks their order
        // as well as their content.
        QStringList events;
        const bool switched = test::await(switchToBestAlternate(
            engine, [&](const QString& line) { events << line; }, [&] { events << "after switch"; }));
        EXPECT_EQ(switched, c.switched) << c.name;
        const auto selects = engine->callsOf("selectNode");
        if (c.switched) {
            ASSERT_EQ(selects.size(), 1u) << c.name;
            EXPECT_EQ(selects[0].arguments, c.selected) << c.name;
            // The callback runs once the switch is made, before the line.
            EXPECT_EQ(events, QStringList{"after switch"} + c.lines) << c.name;
        } else {
            EXPECT_TRUE(selects.empty()) << c.name;
            EXPECT_TRUE(events.isEmpty()) << c.name;
        }
        // The self-measuring group is never tested or switched.
        for (const auto& call : engine->callsOf("testGroupLatency")) {
            EXPECT_NE(call.arguments, QStringList{"Auto"}) << c.name;
        }
    }

    auto engine = std::make_shared<ScriptedVpnEngine>();
    // No proxies have been set on this engine, so there is no group to switch and the answer is
    // false; empty callbacks are accepted.
    EXPECT_FALSE(test::await(switchToBestAlternate(engine, {}, {})));
    engine->setProxies(topology);
    // An exception from the latency test is not the same as a test without a result: it reaches
    // the caller and does not lead to an unmeasured switch.
    engine->failNext("testGroupLatency", EngineException(EngineErrorCode::controllerUnreachable));
    EXPECT_THROW(test::await(switchToBestAlternate(engine, {}, {})), EngineException);
}
