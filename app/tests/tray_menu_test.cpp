/*
 * Checks the tray menu as plain data, without showing a menu. A topology is narrowed to the server
 * groups worth offering, a TrayMenuInput holding such groups and the session state is built into a
 * tree of keyed entries, and that tree is converted to the tray service's items. The keys tie it
 * together: tests find entries by them, and the parsers turn them back into a routing mode or a
 * pair of indices. Trees are compared as flattened text lines, so a failure shows the menu's order
 * and nesting.
 */
#include "platform/tray/selectable_server_groups.h"
#include "platform/tray/tray_menu.h"
#include "platform/tray/tray_service.h"

#include "catalogues.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvel {
namespace {

using test::english;
using test::russian;

// One line per entry: "-" a separator, "!" a disabled entry, "[x]"/"[ ]" a check item, ">" a
// submenu whose children follow, indented.
void describe(const std::vector<TrayMenuEntry>& entries, const QString& indent, QStringList& out) {
    // Each parent is written before its children, and every level appends to the same list with
    // two more spaces of indent.
    for (const auto& e : entries) {
        if (e.isSeparator()) {
            out << indent + u'-';
            continue;
        }
        // An entry that is no separator but has no key shows as "?", so it can't slip through a
        // shape comparison.
        QString line = indent + (e.enabled ? QString() : QStringLiteral("!")) + e.key.value_or(QStringLiteral("?"));
        // The check state is optional: unset means no check box at all, which differs from an
        // unchecked "[ ]".
        if (e.checked) {
            line += *e.checked ? QStringLiteral("[x]") : QStringLiteral("[ ]");
        }
        if (!e.children.empty()) {
            line += u'>';
        }
        out << line;
        describe(e.children, indent + QStringLiteral("  "), out);
    }
}

QStringList shape(const std::vector<TrayMenuEntry>& entries) {
    QStringList out;
    describe(entries, QString(), out);
    return out;
}

// Searches depth first and returns the first match, or null. The pointer refers into the caller's
// tree, so that tree must outlive it. An entry without a key never matches, since an empty
// optional is unequal to any string.
const TrayMenuEntry* find(const std::vector<TrayMenuEntry>& entries, const QString& key) {
    for (const auto& e : entries) {
        if (e.key == key) {
            return &e;
        }
        if (const auto* inner = find(e.children, key)) {
            return inner;
        }
    }
    return nullptr;
}

QString labelOf(const std::vector<TrayMenuEntry>& entries, const QString& key) {
    const auto* e = find(entries, key);
    return e ? e->label.value_or(QString()) : QStringLiteral("<none>");
}

// Makes a group whose nodes have no delay and neither flag set. The current node is given by name,
// and the measurement time is left for the test to set.
TrayServerGroup group(const char* name, std::vector<const char*> nodes, const char* current) {
    TrayServerGroup g;
    g.name = QString::fromUtf8(name);
    for (const char* n : nodes) {
        g.nodes.push_back({QString::fromUtf8(n), std::nullopt, false, false});
    }
    g.current = QString::fromUtf8(current);
    return g;
}

// The smallest input with a VPN available. Tests add just the fields they are about, so the rest
// of the menu stays the same between cases.
TrayMenuInput base(EngineState state) {
    TrayMenuInput in;
    in.applicationName = QStringLiteral("Tarvel");
    in.vpnAvailable = true;
    in.engineState = state;
    return in;
}

TEST(BuildTrayMenu, ShapeFollowsTheSession) {
    struct Case {
        const char* name;
        TrayMenuInput input;
        QStringList shape;
    };
    // Routing mode and servers are filled in on purpose: without a VPN the menu must drop them,
    // along with the status and the toggle.
    auto off = base(EngineState::disconnected);
    off.vpnAvailable = false;
    off.routingMode = RoutingMode::rule;
    off.serverGroups = {group("Proxy", {"a", "b"}, "a")};

    // Has the same servers as the connected case below, so the missing submenu is due to the state
    // and not to an empty list.
    auto disconnected = base(EngineState::disconnected);
    disconnected.serverGroups = {group("Proxy", {"a", "b"}, "a")};

    auto alert = base(EngineState::disconnected);
    alert.subscriptionAlertLabel = QStringLiteral("Subscription expired");

    auto routing = base(EngineState::connecting);
    routing.routingMode = RoutingMode::global;

    // Direct is a mode the menu doesn't list, so both routing entries stay unchecked instead of
    // one being marked wrongly.
    auto direct = base(EngineState::disconnected);
    direct.routingMode = RoutingMode::direct;

    auto oneGroup = base(EngineState::connected);
    oneGroup.exitNode = QStringLiteral("b");
    oneGroup.serverGroups = {group("Proxy", {"a", "b"}, "b")};

    // Server keys hold the group index, then the node index. "d" is node 1 of group 1, so the
    // check lands on server:1:1, while "a" in the first group checks server:0:0.
    auto twoGroups = base(EngineState::connected);
    twoGroups.exitNode = QStringLiteral("a");
    twoGroups.serverGroups = {group("Proxy", {"a", "b"}, "a"), group("Video", {"c", "d"}, "d")};

    // Only the presence of the age row and its separator shows in the shape; its wording is
    // checked in the label test.
    auto measured = base(EngineState::connected);
    measured.exitNode = QStringLiteral("a");
    auto timed = group("Proxy", {"a", "b"}, "a");
    timed.measuredAt = Timestamp::fromSeconds(1'700'000'000 - 120);
    measured.serverGroups = {timed};

    auto unobserved = base(EngineState::connected);

    const std::vector<Case> cases = {
        {"no VPN: only show and quit", off, {"show", "-", "quit"}},
        {"disconnected: no servers", disconnected, {"!status", "toggle", "-", "show", "-", "quit"}},
        {"an alert adds its entry", alert, {"!status", "subscription", "toggle", "-", "show", "-", "quit"}},
        {"routing offers rule and global",
         routing,
         {"!status", "toggle", "routing>", "  routing:rule[ ]", "  routing:global[x]", "-", "show", "-", "quit"}},
        {"direct mode checks neither",
         direct,
         {"!status", "toggle", "routing>", "  routing:rule[ ]", "  routing:global[ ]", "-", "show", "-", "quit"}},
        {"one group is flattened",
         oneGroup,
         {"!status", "!exit-node", "toggle", "servers>", "  server:0:0[ ]", "  server:0:1[x]", "-", "show", "-",
          "quit"}},
        {"two groups get submenus",
         twoGroups,
         {"!status", "!exit-node", "toggle", "servers>", "  group:0>", "    server:0:0[x]", "    server:0:1[ ]",
          "  group:1>", "    server:1:0[ ]", "    server:1:1[x]", "-", "show", "-", "quit"}},
        {"a measured group starts with its age",
         measured,
         {"!status", "!exit-node", "toggle", "servers>", "  !measured:0", "  -", "  server:0:0[x]", "  server:0:1[ ]",
          "-", "show", "-", "quit"}},
        {"connected without an exit line has no exit row", unobserved,
         {"!status", "toggle", "-", "show", "-", "quit"}},
    };
    FakeClock clock;
    for (const auto& c : cases) {
        // Names the case in a failure, as all cases share one assertion.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shape(buildTrayMenu(c.input, english(), clock)), c.shape);
    }
}

TEST(BuildTrayMenu, LabelsInBothLanguages) {
    FakeClock clock;
    auto in = base(EngineState::connected);
    in.exitNode = QStringLiteral("b");
    in.routingMode = RoutingMode::rule;
    auto timed = group("Proxy", {"a", "b"}, "b");
    // Set relative to the clock, so the start time doesn't matter: 3 * 60 * 1000 is 180000 ms
    // back, which reads as "3 min ago".
    timed.measuredAt = clock.now().plusMillis(-3 * 60 * 1000);
    // The second group is needed for group:0 and group:1 entries to exist, since a single group is
    // flattened.
    in.serverGroups = {timed, group("Video & Music", {"c", "d"}, "c")};

    const auto en = buildTrayMenu(in, english(), clock);
    EXPECT_EQ(labelOf(en, "toggle"), "Disconnect");
    EXPECT_EQ(labelOf(en, "routing"), "Routing");
    EXPECT_EQ(labelOf(en, "routing:rule"), "Smart");
    EXPECT_EQ(labelOf(en, "routing:global"), "All traffic");
    EXPECT_EQ(labelOf(en, "servers"), "Servers");
    EXPECT_EQ(labelOf(en, "measured:0"), "Measured 3 min ago");
    // A group's own name, untouched: the Qt menu escapes it.
    EXPECT_EQ(labelOf(en, "group:1"), "Video & Music");
    EXPECT_EQ(labelOf(en, "show"), "Show Tarvel");
    EXPECT_EQ(labelOf(en, "quit"), "Quit");

    const auto ru = buildTrayMenu(in, russian(), clock);
    EXPECT_EQ(labelOf(ru, "toggle"), "Отключить");
    EXPECT_EQ(labelOf(ru, "routing"), "Маршрутизация");
    EXPECT_EQ(labelOf(ru, "routing:rule"), "Умная");
    EXPECT_EQ(labelOf(ru, "routing:global"), "Весь трафик");
    EXPECT_EQ(labelOf(ru, "servers"), "Серверы");
    EXPECT_EQ(labelOf(ru, "show"), "Показать Tarvel");
    EXPECT_EQ(labelOf(ru, "quit"), "Выход");

    auto off = base(EngineState::disconnected);
    EXPECT_EQ(labelOf(buildTrayMenu(off, english(), clock), "toggle"), "Connect");
    EXPECT_EQ(labelOf(buildTrayMenu(off, russian(), clock), "toggle"), "Подключить");
}

TEST(BuildTrayMenu, TheStatusShowsTheErrorTextAndConnectingDisconnects) {
    FakeClock clock;
    auto failed = base(EngineState::error);
    failed.errorCode = QStringLiteral("tun_privilege_denied");
    const auto menu = buildTrayMenu(failed, english(), clock);
    const QString status = labelOf(menu, "status");
    EXPECT_FALSE(status.isEmpty());
    // A known error code must give its own text, not the general failure message.
    EXPECT_NE(status, "Connection failed");
    EXPECT_EQ(labelOf(menu, "toggle"), "Connect");

    // Copies the failed input and changes only the code, so a different status can come from
    // nothing else.
    auto unknown = failed;
    unknown.errorCode = QStringLiteral("something_else");
    EXPECT_NE(labelOf(buildTrayMenu(unknown, english(), clock), "status"), status);

    // An attempt in progress can already be stopped, so the toggle offers that before the
    // connection is up.
    EXPECT_EQ(labelOf(buildTrayMenu(base(EngineState::connecting), english(), clock), "toggle"), "Disconnect");
}

TEST(BuildTrayMenu, ServerRowsUseTheCompactLabel) {
    FakeClock clock;
    auto in = base(EngineState::connected);
    in.exitNode = QStringLiteral("a");
    TrayServerGroup g;
    g.name = QStringLiteral("Proxy");
    // After the name come the delay, the no-answer flag and the fastest flag. So "a" shows 42 ms
    // and Fastest, "b" shows No answer, and DIRECT gets a fixed text in place of its name.
    g.nodes = {{QStringLiteral("a"), 42, false, true}, {QStringLiteral("b"), std::nullopt, true, false},
               {QStringLiteral("DIRECT"), std::nullopt, false, false}};
    g.current = QStringLiteral("a");
    in.serverGroups = {g};
    const auto menu = buildTrayMenu(in, english(), clock);
    EXPECT_EQ(labelOf(menu, "server:0:0"), "a · 42 ms · Fastest");
    EXPECT_EQ(labelOf(menu, "server:0:1"), "b · No answer");
    EXPECT_EQ(labelOf(menu, "server:0:2"), "Direct — no VPN");
}

TEST(TrayKeys, RoutingAndServerKeysParseOnlyWhatTheMenuBuilds) {
    EXPECT_EQ(trayMeasuredKey(3), "measured:3");

    EXPECT_EQ(parseTrayRoutingKey("routing:rule"), RoutingMode::rule);
    EXPECT_EQ(parseTrayRoutingKey("routing:global"), RoutingMode::global);
    // Accepted by the parser although the menu itself lists only rule and global.
    EXPECT_EQ(parseTrayRoutingKey("routing:direct"), RoutingMode::direct);
    // The match is exact: letter case, a trailing space or a leading character makes the key
    // invalid.
    for (const char* bad : {"routing:", "routing:Rule", "routing:rule ", "routing", "rule", "xrouting:rule"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(parseTrayRoutingKey(bad), std::nullopt);
    }

    using Indices = std::pair<int, int>;
    EXPECT_EQ(parseTrayServerKey("server:0:0"), Indices(0, 0));
    EXPECT_EQ(parseTrayServerKey("server:12:7"), Indices(12, 7));
    // Leading zeros are allowed, so "007" reads as 7.
    EXPECT_EQ(parseTrayServerKey("server:007:1"), Indices(7, 1));
    // Both indices must be plain decimal digits, with exactly two of them after the prefix. Signs,
    // spaces, hex and empty parts are refused, and 99999999999, which is beyond a 32-bit int,
    // gives no result rather than a wrapped index.
    for (const char* bad : {"server:-1:0", "server:0:-1", "server:+1:0", "server:0x1:0", "server: 1:0", "server:1:0:2",
                            "server:1", "server::0", "server:1:", "server:a:b", "server:99999999999:0",
                            "servers:1:0", "group:1"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(parseTrayServerKey(bad), std::nullopt);
    }
}

TEST(TrayContextMenu, EntriesBecomeTheServicesItems) {
    using Kind = TrayMenuItem::Kind;
    // The parent is disabled here so that the conversion has something to override; the child is
    // disabled and checked, and has to stay so.
    TrayMenuEntry sub{QStringLiteral("servers"), QStringLiteral("Servers"), false, std::nullopt,
                      {{QStringLiteral("server:0:0"), QStringLiteral("a"), false, true, {}}}};
    const std::vector<TrayMenuEntry> entries = {
        {},
        {QStringLiteral("status"), QStringLiteral("Connected"), false, std::nullopt, {}},
        {QStringLiteral("routing:rule"), QStringLiteral("Smart"), true, false, {}},
        sub,
    };
    const auto items = trayContextMenu(entries);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].kind, Kind::separator);
    // With no check state the item is plain and its checked field is false; the next entry has a
    // state of false and so becomes a check item.
    EXPECT_EQ(items[1], (TrayMenuItem{Kind::plain, "status", "Connected", false, false, {}}));
    EXPECT_EQ(items[2], (TrayMenuItem{Kind::check, "routing:rule", "Smart", true, false, {}}));
    // A submenu is always enabled; its children keep their own state.
    EXPECT_EQ(items[3].kind, Kind::submenu);
    EXPECT_TRUE(items[3].enabled);
    ASSERT_EQ(items[3].children.size(), 1u);
    EXPECT_EQ(items[3].children[0], (TrayMenuItem{Kind::check, "server:0:0", "a", false, true, {}}));
    // Converting one entry alone must agree with converting the whole list.
    EXPECT_EQ(trayMenuItem(entries[2]), items[2]);
}

ProxyGroup selector(const char* name, QStringList members, const char* now) {
    return {QString::fromUtf8(name), ProxyGroupKind::selector, QString::fromUtf8(now), std::move(members)};
}

// Keeps the order of the groups, so the comparisons below also check that the topology's order
// survives.
QStringList namesOf(const std::vector<TrayServerGroup>& groups) {
    QStringList out;
    for (const auto& g : groups) {
        out << g.name;
    }
    return out;
}

TEST(SelectableServerGroups, OnlySwitchableSelectorsOfTheModeWithTwoServers) {
    ProxyTopology topology;
    // Two offered servers are needed. DIRECT counts only while it is the current choice, so Lonely
    // is left with one and dropped, while UsesDirect has two and stays. Auto has two members but
    // is not a selector.
    topology.groups = {
        selector("GLOBAL", {"Proxy", "a", "DIRECT"}, "Proxy"),
        selector("Proxy", {"a", "b", "DIRECT"}, "a"),
        selector("Lonely", {"a", "DIRECT"}, "a"),          // one server: the pseudo-exit is not offered
        selector("UsesDirect", {"a", "DIRECT"}, "DIRECT"),  // the pseudo-exit in use is offered
        {QStringLiteral("Auto"), ProxyGroupKind::urlTest, QStringLiteral("a"), {"a", "b"}},
    };
    // No topology gives an empty list, not an error.
    EXPECT_EQ(namesOf(selectableServerGroups(std::nullopt, RoutingMode::rule)), QStringList{});
    EXPECT_EQ(namesOf(selectableServerGroups(topology, RoutingMode::rule)), (QStringList{"Proxy", "UsesDirect"}));
    // Direct mode picks the same groups as rule mode; only global mode switches to the GLOBAL
    // group alone.
    EXPECT_EQ(namesOf(selectableServerGroups(topology, RoutingMode::direct)), (QStringList{"Proxy", "UsesDirect"}));
    EXPECT_EQ(namesOf(selectableServerGroups(topology, RoutingMode::global)), QStringList{"GLOBAL"});

    // Only the exact name counts as GLOBAL, and only a selector takes a choice.
    ProxyTopology other;
    // This GLOBAL has the right name but the wrong kind, and the lower-case one has the right kind
    // but the wrong name, so global mode finds nothing. In rule mode the latter is an ordinary
    // group.
    other.groups = {{QStringLiteral("GLOBAL"), ProxyGroupKind::fallback, QStringLiteral("a"), {"a", "b"}},
                    selector("global", {"a", "b"}, "a")};
    EXPECT_EQ(namesOf(selectableServerGroups(other, RoutingMode::global)), QStringList{});
    EXPECT_EQ(namesOf(selectableServerGroups(other, RoutingMode::rule)), QStringList{"global"});
}

TEST(SelectableServerGroups, NodesCarryDelaysFlagsAndTheLatestMeasurement) {
    const Timestamp early = Timestamp::fromSeconds(1000);
    const Timestamp late = Timestamp::fromSeconds(2000);
    ProxyTopology topology;
    topology.groups = {selector("Proxy", {"fast", "slow", "silent", "never", "unknown"}, "slow")};
    // Each node has a type, a delay and the time it was measured. The member "unknown" is left
    // out, to cover a group that names a node the topology doesn't describe.
    topology.nodes = {
        {"fast", {"ss", 40, early}},
        {"slow", {"ss", 90, early}},
        {"silent", {"ss", std::nullopt, late}},
        {"never", {"ss", std::nullopt, std::nullopt}},
    };
    const auto groups = selectableServerGroups(topology, RoutingMode::rule);
    // ASSERT, because calling front() on an empty list is undefined.
    ASSERT_EQ(groups.size(), 1u);
    const auto& g = groups.front();
    EXPECT_EQ(g.current, "slow");
    // The latest time wins, even though it comes from "silent", which has no delay: 2000 s beats
    // the 1000 s of the two nodes that answered.
    EXPECT_EQ(g.measuredAt, late);
    // The lowest delay, 40 against 90, earns the fastest flag, whichever node is current. A
    // measurement time without a delay means no answer, so "silent" is flagged but "never" is not.
    // The undescribed member is kept, with its name alone.
    const std::vector<TrayServerNode> expected = {
        {"fast", 40, false, true},
        {"slow", 90, false, false},
        {"silent", std::nullopt, true, false},
        {"never", std::nullopt, false, false},
        {"unknown", std::nullopt, false, false},
    };
    EXPECT_EQ(g.nodes, expected);
}

} // namespace
} // namespace tarvel
