// The servers screen's pure parts: which card opens and measures on arrival, whether there is a
// server to switch to, the kind notes, and the list the view model builds (sections, cards,
// notes, pins, badges and rows) from one topology.

#include "base/clock.h"
#include "catalogues.h"
#include "connection/exit_members.h"
#include "i18n/app_localizations.h"
#include "ui/servers/has_server_alternative.h"
#include "ui/servers/server_arrival.h"
#include "ui/servers/server_group_note.h"
#include "ui/servers/server_list.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using test::english;
using test::russian;

// The initializer follows the member order of ProxyGroup, so `now` goes before `members` although
// the parameters come the other way round. A `now` of std::nullopt stands for a group with no
// current member. Both are taken by value and moved on, so callers can pass braced lists.
ProxyGroup group(const char* name, ProxyGroupKind kind, QStringList members, std::optional<QString> now) {
    return {QString::fromUtf8(name), kind, std::move(now), std::move(members)};
}
ProxyGroup selector(const char* name, QStringList members, std::optional<QString> now) {
    return group(name, ProxyGroupKind::selector, std::move(members), std::move(now));
}

TEST(GroupToOpenOnArrival, TheOnlyGroupElseTheFirstCarryingTheExit) {
    // The overlap is deliberate data: "y" is a member of A but its current one only in B and C.
    // Exit "y" therefore opens B, which shows that the match is made on the current member, not on
    // membership, and that list order settles the tie with C.
    const QList<ProxyGroup> two = {selector("A", {"x", "y"}, "x"), selector("B", {"y", "z"}, "y"),
                                   selector("C", {"y"}, "y")};
    struct Case {
        const char* what;
        QList<ProxyGroup> groups;
        std::optional<QString> exit;
        std::optional<QString> expected;
    };
    // A lone group wins before the exit is looked at, so even "z", which A does not contain, opens
    // A. With several groups an exit is needed: std::nullopt, an empty string and a name that is
    // nobody's current member all open nothing.
    const std::vector<Case> cases = {
        {"one group, whatever the exit", {two[0]}, std::nullopt, "A"},
        {"one group not carrying the exit", {two[0]}, "z", "A"},
        {"first group whose member is the exit", two, "y", "B"},
        {"unknown exit", two, std::nullopt, std::nullopt},
        {"empty exit", two, "", std::nullopt},
        {"exit no group uses", two, "q", std::nullopt},
        {"no groups", {}, "x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(groupToOpenOnArrival(c.groups, c.exit), c.expected);
    }
}

TEST(ShouldMeasureOnArrival, OnlyAnArrivalCardWithAMissingOrMinuteOldMeasurement) {
    FakeClock clock;
    // Every time below is counted back from now, by 90 s at most. Moving on a day first keeps them
    // later than the clock's starting point.
    clock.advance(24h);
    const Timestamp now = clock.now();
    struct Case {
        const char* what;
        std::optional<Timestamp> measured;
        bool arrival;
        bool expected;
    };
    // The two middle cases pin the boundary to the microsecond: an age of 59.999999 s is still
    // fresh and 60 s is already stale, so the comparison includes the full minute. The last two
    // show that age counts for nothing unless the card is the arrival one.
    const std::vector<Case> cases = {
        {"never measured", std::nullopt, true, true},
        {"30 s ago", now.plusMillis(-30'000), true, false},
        {"just under a minute", now.plusMicros(-59'999'999), true, false},
        {"exactly a minute", now.plusMillis(-60'000), true, true},
        {"90 s ago", now.plusMillis(-90'000), true, true},
        {"not an arrival card, never measured", std::nullopt, false, false},
        {"not an arrival card, stale", now.plusMillis(-90'000), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shouldMeasureOnArrival(c.measured, c.arrival, clock), c.expected);
    }
}

// The answer has three states. std::nullopt means it can't be told yet, which callers must keep
// apart from a definite false.
TEST(HasServerAlternative, NoneUntilTopologyAndModeHaveValues) {
    using Topology = state::AsyncValue<std::optional<ProxyTopology>>;
    using Mode = state::AsyncValue<RoutingMode>;
    ProxyTopology topology;
    // GLOBAL has two members, but DIRECT is not its current one and so is not counted, which
    // leaves Proxy alone. Proxy has two real servers, a and b. One topology thus gives a different
    // answer for each mode.
    topology.groups = {selector("GLOBAL", {"Proxy", "DIRECT"}, "Proxy"), selector("Proxy", {"a", "b"}, "a")};
    const Topology loaded = Topology::data(topology);
    // Either input without a value is enough to hold the answer back, so each is left loading in
    // turn while the other is ready.
    EXPECT_EQ(hasServerAlternative(Topology::loading(), Mode::data(RoutingMode::rule)), std::nullopt);
    EXPECT_EQ(hasServerAlternative(loaded, Mode::loading()), std::nullopt);
    // This failure carries no earlier value, so the answer is unknown, not false.
    EXPECT_EQ(hasServerAlternative(Topology::failure(std::make_exception_ptr(std::runtime_error("x"))),
                                   Mode::data(RoutingMode::rule)),
              std::nullopt);
    // A reload keeps its last answer.
    EXPECT_EQ(hasServerAlternative(loaded.reloading(), Mode::data(RoutingMode::rule)), true);
    // Rule mode looks at Proxy, where b is there to switch to from a.
    EXPECT_EQ(hasServerAlternative(loaded, Mode::data(RoutingMode::rule)), true);
    // GLOBAL offers a single server: nothing to switch to in global mode.
    EXPECT_EQ(hasServerAlternative(loaded, Mode::data(RoutingMode::global)), false);
    // Not connected: the provider's value is "no topology", which is a no.
    EXPECT_EQ(hasServerAlternative(Topology::data(std::nullopt), Mode::data(RoutingMode::rule)), false);
}

TEST(ServerGroupNote, EveryViewOnlyKindInBothLanguages) {
    struct Case {
        ProxyGroupKind kind;
        std::optional<QString> en;
        std::optional<QString> ru;
    };
    const std::vector<Case> cases = {
        {ProxyGroupKind::selector, std::nullopt, std::nullopt},
        {ProxyGroupKind::urlTest, "The core compares its own measurements and switches by itself — view only",
         QString::fromUtf8("Ядро сравнивает свои замеры и\u00A0переключается само — только просмотр")},
        {ProxyGroupKind::fallback, "The core takes the first one that works, in this order — view only",
         QString::fromUtf8("Ядро берёт первый работающий по\u00A0порядку — только просмотр")},
        {ProxyGroupKind::loadBalance, "The core spreads connections across all of these — view only",
         QString::fromUtf8("Ядро распределяет соединения по\u00A0всем — только просмотр")},
        {ProxyGroupKind::relay, "Traffic goes through all of these in turn — view only",
         QString::fromUtf8("Трафик идёт через все по\u00A0очереди — только просмотр")},
        {ProxyGroupKind::other, "The core picks here — view only", QString::fromUtf8("Выбирает ядро — только просмотр")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(proxyGroupKindName(c.kind).toStdString());
        EXPECT_EQ(serverGroupNote(english(), c.kind), c.en);
        EXPECT_EQ(serverGroupNote(russian(), c.kind), c.ru);
    }
}

TEST(ActiveBadgeInk, BlackOnLightFillsWhiteOnDarkOnes) {
    // The two greys sit close to either side of the threshold. For 0x9F, (0.347 + 0.05)² is about
    // 0.158, above 0.15, so the ink is black; for 0x9A, (0.325 + 0.05)² is about 0.141, so it is
    // white. A small change to the formula or its constants flips one of them.
    struct Case {
        QColor fill;
        bool black;
    };
    // (L + 0.05)² > 0.15 holds from a luminance of about 0.337 on.
    const std::vector<Case> cases = {
        {QColor(Qt::white), true},           {QColor(Qt::black), false},
        {QColor(0xF7, 0xF2, 0xE8), true},    {QColor(0x1E, 0x3A, 0x8A), false},
        {QColor(0x9F, 0x9F, 0x9F), true},    // L 0.347
        {QColor(0x9A, 0x9A, 0x9A), false},   // L 0.325
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fill.name().toStdString());
        EXPECT_EQ(activeBadgeInkIsBlack(c.fill), c.black);
    }
}

// Tests fill `topology` first and then build from it in one of two ways: entries() makes the whole
// list, with sections, feedback and arrival, while card() builds a single group's card directly.
// Both read the same clock, so times made with ago() are exact ages to them.
class ServerListTest : public ::testing::Test {
protected:
    // The day's head start leaves room for ago() to count back without passing the clock's
    // starting point.
    ServerListTest() { clock.advance(24h); }

    // The input only points at the fixture's topology, so a test can change the groups between
    // calls and the next call sees the change. With no exit given, a card opens on arrival only
    // where it is alone.
    [[nodiscard]] std::vector<ServerListEntry> entries(RoutingMode mode = RoutingMode::rule, bool idle = true,
                                                       std::optional<QString> exit = std::nullopt) const {
        ServerListInput input;
        input.topology = &topology;
        input.mode = mode;
        input.routingIdle = idle;
        input.exitNode = std::move(exit);
        input.pinnedExits = pins;
        input.engineAvailable = true;
        return serverListEntries(english(), input, clock);
    }
    // The pin is passed in here and the fixture's `pins` map is not consulted. When two groups
    // share a name, the first in the topology is the one built.
    [[nodiscard]] ServerCard card(const char* name, std::optional<QString> pin = std::nullopt,
                                  const AppLocalizations& texts = english()) const {
        for (const auto& g : topology.groups) {
            if (g.name == QLatin1String(name)) {
                return serverCard(texts, topology, g, pin, false, true, clock);
            }
        }
        // ADD_FAILURE records the failure without returning, which FAIL() can't do in a function
        // that returns a value. The test then goes on with an empty card, so checks after it may
        // fail as well.
        ADD_FAILURE() << "no group " << name;
        return {};
    }
    // The step is negative and in microseconds: ago(5s) is now plus -5,000,000.
    [[nodiscard]] Timestamp ago(std::chrono::seconds by) const {
        return clock.now().plusMicros(-std::chrono::duration_cast<std::chrono::microseconds>(by).count());
    }

    /// What a list shows, in a line per entry: "section RULE current", "feedback", "card A
    /// arrival active indented".
    static QStringList outline(const std::vector<ServerListEntry>& list) {
        // An entry is told apart by which optional it holds: a section, a card, or neither, which
        // is read as the feedback entry. A new kind of entry would also come out as "feedback"
        // until it gets its own branch.
        QStringList out;
        for (const auto& e : list) {
            if (e.section) {
                out << QStringLiteral("section %1%2").arg(e.section->title, e.section->current ? " current" : "");
            } else if (e.card) {
                // All four values go into one arg() call, which replaces the markers in a single
                // pass, so a group name that itself contains something like "%2" is left as it is.
                out << QStringLiteral("card %1%2%3%4")
                           .arg(e.card->name, e.card->opensOnArrival ? " arrival" : "", e.card->active ? " active" : "",
                                e.card->indented ? " indented" : "");
            } else {
                out << QStringLiteral("feedback");
            }
        }
        return out;
    }

    FakeClock clock;
    ProxyTopology topology;
    // Read by entries() only.
    std::map<QString, std::optional<QString>> pins;
};

TEST_F(ServerListTest, OnlyOpenCardsGetTheirRowsWhenTheOpenStatesAreGiven) {
    // The exit is a, and only Auto has it as its current member: Proxy's current member is the
    // group Auto, and Other's is b. That makes Auto the one card that opens on arrival.
    topology.groups = {selector("Proxy", {"Auto", "a", "b"}, "Auto"), group("Auto", ProxyGroupKind::urlTest, {"a", "b"}, "a"),
                       selector("Other", {"a", "b"}, "b")};
    ServerListInput input;
    input.topology = &topology;
    input.exitNode = QStringLiteral("a");
    // The lambda writes to the shared `input`, so the last map passed stays set after the call.
    // The map is held by pointer and must outlive each list built from it. Every entry is read as
    // a card without a check, which works because this topology gives no sections.
    const auto rowsOf = [&](const std::map<QString, bool>* expanded) {
        input.expanded = expanded;
        QStringList out;
        for (const auto& e : serverListEntries(english(), input, clock)) {
            out << QStringLiteral("%1 %2").arg(e.card->name).arg(e.card->rows.size());
        }
        return out;
    };
    // Without open states every card has its rows; with them a card not yet seen is open only
    // when it opens on arrival (Auto carries the exit), and a known state counts.
    EXPECT_EQ(rowsOf(nullptr), (QStringList{"Proxy 3", "Auto 2", "Other 2"}));
    // An empty map is not the same as a null pointer: it says that open states are tracked but
    // none is known yet, so cards fall back to the arrival rule.
    const std::map<QString, bool> none;
    EXPECT_EQ(rowsOf(&none), (QStringList{"Proxy 0", "Auto 2", "Other 0"}));
    // The keys are the cards' list keys, "server-group-" and the group name. A stored false beats
    // the arrival rule for Auto, a stored true opens Other, and Proxy, which is not in the map,
    // stays folded.
    const std::map<QString, bool> known{{"server-group-Auto", false}, {"server-group-Other", true}};
    const QStringList withKnown = rowsOf(&known);
    EXPECT_EQ(withKnown, (QStringList{"Proxy 0", "Auto 0", "Other 2"}));
    // A folded card keeps what its head shows.
    input.expanded = &none;
    // The list is built again with the empty map, so Proxy at index 0 is folded and has no rows,
    // yet its subtitle and hint must be there.
    const auto list = serverListEntries(english(), input, clock);
    EXPECT_EQ(list[0].card->subtitle, QString::fromUtf8("→ Auto"));
    EXPECT_FALSE(list[0].card->selectorHint.isEmpty());
}

TEST_F(ServerListTest, OneKindOfGroupHasNoSectionsAndASingleGroupOpens) {
    topology.groups = {selector("Proxy", {"a", "b"}, "a")};
    // With no GLOBAL group beside it, Proxy counts as active in either mode and gets neither a
    // section nor an indent.
    EXPECT_EQ(outline(entries()), QStringList{"card Proxy arrival active"});
    EXPECT_EQ(outline(entries(RoutingMode::global)), QStringList{"card Proxy arrival active"});

    // The same holds the other way round: GLOBAL on its own is active even in rule mode.
    topology.groups = {selector("GLOBAL", {"a", "b"}, "b")};
    EXPECT_EQ(outline(entries()), QStringList{"card GLOBAL arrival active"});

    // Two groups: the one carrying the exit opens; while a change applies the feedback comes first.
    topology.groups = {selector("Proxy", {"a", "b"}, "a"), selector("Video", {"a", "b"}, "b")};
    // Exit b is current in Video only; Proxy also has b as a member, but its current one is a.
    EXPECT_EQ(outline(entries(RoutingMode::rule, true, "b")), (QStringList{"card Proxy active", "card Video arrival active"}));
    // No exit is passed here, and with two groups that leaves nothing to open, though both stay
    // active.
    EXPECT_EQ(outline(entries(RoutingMode::rule, false)),
              (QStringList{"feedback", "card Proxy active", "card Video active"}));
}

TEST_F(ServerListTest, BothKindsMakeSectionsWhoseCurrentOneFollowsTheMode) {
    // GLOBAL comes first in the topology but its section comes last in the list. GLOBAL and Proxy
    // are both on a, the exit used below, and Auto is on b, so Auto never opens on arrival.
    topology.groups = {selector("GLOBAL", {"Proxy", "a"}, "a"), selector("Proxy", {"a", "b"}, "a"),
                       group("Auto", ProxyGroupKind::urlTest, {"a", "b"}, "b")};
    struct Case {
        RoutingMode mode;
        bool idle;
        QStringList expected;
    };
    // Arrival is decided within each section: GLOBAL is alone in its own, and in the other Proxy
    // is the first on a. Direct mode has no section of its own and gives the same outline as
    // global mode.
    const std::vector<Case> cases = {
        // Only a section whose mode is in force opens a card and is drawn fully.
        {RoutingMode::rule, true,
         {"section SMART current", "card Proxy arrival active indented", "card Auto active indented",
          "section ALL TRAFFIC", "card GLOBAL indented"}},
        {RoutingMode::global, true,
         {"section SMART", "card Proxy indented", "card Auto indented", "section ALL TRAFFIC current",
          "card GLOBAL arrival active indented"}},
        {RoutingMode::direct, true,
         {"section SMART", "card Proxy indented", "card Auto indented", "section ALL TRAFFIC current",
          "card GLOBAL arrival active indented"}},
        // While a change applies both count, and each opens its own arrival card.
        {RoutingMode::rule, false,
         {"section SMART current", "card Proxy arrival active indented", "card Auto active indented",
          "section ALL TRAFFIC", "card GLOBAL arrival active indented"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(routingModeName(c.mode).toStdString() + (c.idle ? " idle" : " applying"));
        EXPECT_EQ(outline(entries(c.mode, c.idle, "a")), c.expected);
    }
    // In rule mode the order is section, Proxy, Auto, section, GLOBAL, which is why the second
    // section is at index 3. Section keys carry the mode's name, not the translated title.
    const auto list = entries();
    EXPECT_EQ(list.front().key, "servers-section-rule");
    EXPECT_EQ(list[3].key, "servers-section-global");
    EXPECT_EQ(list[1].key, "server-group-Proxy");
}

TEST_F(ServerListTest, AViewOnlyGroupExplainsItselfAndTakesNoTap) {
    topology.groups = {group("Auto", ProxyGroupKind::urlTest, {"a", "b"}, "b")};
    // A node is given as type, delay and time of measurement. At 40 against 80, b is the fastest,
    // and it is also the current member.
    topology.nodes = {{"a", {"ss", 80, ago(10s)}}, {"b", {"ss", 40, ago(10s)}}};
    const ServerCard c = card("Auto");
    EXPECT_FALSE(c.selector);
    EXPECT_FALSE(c.measureShown);
    EXPECT_EQ(c.kindNote, "The core compares its own measurements and switches by itself — view only");
    EXPECT_EQ(c.subtitle, QString::fromUtf8("→ b"));
    // ASSERT stops the test here if the count is wrong, since the lines below index into the rows.
    ASSERT_EQ(c.rows.size(), 2u);
    EXPECT_FALSE(c.rows[0].tappable);
    EXPECT_TRUE(c.rows[1].current);
    EXPECT_EQ(c.rows[1].badges, (std::vector<ServerBadge>{{"Fastest", "fastest"}}));
}

TEST_F(ServerListTest, RowsShowDelaysAndTheirBadgesInOrder) {
    // Eight members give seven rows. Each stands for one case: two groups of different kinds, the
    // pinned current server, the fastest one, one that did not answer, one never measured, one
    // with no node at all, and a pseudo-exit.
    topology.groups = {selector("Proxy", {"Auto", "Pick", "fast", "silent", "never", "nonode", "DIRECT", "Relay"}, "Pick"),
                       group("Auto", ProxyGroupKind::urlTest, {"fast"}, "fast"),
                       group("Relay", ProxyGroupKind::relay, {"fast"}, "fast")};
    // A missing delay is read together with the time. "silent" has a time and no delay, so it was
    // tried and gets "No answer"; "never" has neither and gets no badge, just like "nonode", which
    // has no record. Auto also has a time and no delay, but as a group it must not be marked as
    // failing. Delays two minutes old are still shown and still compete for "Fastest".
    topology.nodes = {
        {"Auto", {"URLTest", std::nullopt, ago(5s)}},  // a group measured without a delay
        {"Pick", {"ss", 90, ago(120s)}},
        {"fast", {"ss", 30, ago(120s)}},
        {"silent", {"ss", std::nullopt, ago(60s)}},
        {"never", {"ss", std::nullopt, std::nullopt}},
    };
    // The pin is the current member, so the pin note stays empty and the selector hint is shown.
    const ServerCard c = card("Proxy", QStringLiteral("Pick"));
    struct Row {
        const char* name;
        const char* latency;
        std::vector<ServerBadge> badges;
    };
    // "DIRECT" is not the current member, so it is not offered.
    const std::vector<Row> expected = {
        {"Auto", "—", {{"Auto", "muted"}}},
        {"Pick", "90 ms", {{"Your pick", "muted"}}},
        {"fast", "30 ms", {{"Fastest", "fastest"}}},
        {"silent", "—", {{"No answer", "warning"}}},
        {"never", "—", {}},
        {"nonode", "—", {}},
        {"Relay", "—", {{"Group", "muted"}}},
    };
    // The loop indexes both lists side by side, so the sizes must match before it starts.
    ASSERT_EQ(c.rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(c.rows[i].name, expected[i].name);
        EXPECT_EQ(c.rows[i].latency, QString::fromUtf8(expected[i].latency));
        EXPECT_EQ(c.rows[i].badges, expected[i].badges);
        EXPECT_TRUE(c.rows[i].tappable);
        EXPECT_TRUE(c.rows[i].latencyShown);
    }
    // The row key includes the group, since one server can be a member of several groups and its
    // rows need different keys.
    EXPECT_EQ(c.rows[0].key, "server-node-Proxy/Auto");
    EXPECT_TRUE(c.rows[1].current);
    // The latest measurement among the members: the group's own, 5 s ago.
    EXPECT_EQ(c.lastMeasuredAt, ago(5s));
    EXPECT_EQ(c.measuredAgo, "Measured just now");
    EXPECT_TRUE(c.measureShown);
    // The pin is live: the hint names the self-measuring member.
    EXPECT_EQ(c.pinNote, "");
    EXPECT_EQ(c.selectorHint, QString::fromUtf8("Left alone, this group stays on “Auto”, which keeps measuring and "
                                                "picks the quickest itself. A server you choose here is remembered "
                                                "instead."));

    // A badge stacks in order: the pinned exit that is also the fastest.
    const ServerCard both = card("Proxy", QStringLiteral("fast"));
    // Only the pin has changed, and Pick is still current. Row 2 is "fast", which shows that the
    // pick badge goes by the pin and not by the current member.
    EXPECT_EQ(both.rows[2].badges, (std::vector<ServerBadge>{{"Your pick", "muted"}, {"Fastest", "fastest"}}));
}

TEST_F(ServerListTest, MemberKindsAndTheHintFollowTheDomainsDefinitions) {
    // Member order puts "Fb" before "Lb", the topology the other way round; "Twin" is the name of
    // a selector and, later, of a url-test group.
    topology.groups = {selector("Proxy", {"x", "Twin", "Fb", "Lb"}, "x"), group("Lb", ProxyGroupKind::loadBalance, {"x"}, "x"),
                       group("Fb", ProxyGroupKind::fallback, {"x"}, "x"), selector("Twin", {"x"}, "x"),
                       group("Twin", ProxyGroupKind::urlTest, {"x"}, "x")};
    // card() takes the first group named "Proxy", which is also groups[0], so the card and the
    // domain calls below describe the same group.
    const ServerCard c = card("Proxy");
    const auto kinds = groupMembersOf(topology, topology.groups[0]);
    // Three, not four: the two groups named "Twin" make one entry, and x is no group at all.
    ASSERT_EQ(kinds.size(), 3u);
    ASSERT_EQ(c.rows.size(), 4u);
    // Starts at 1 because row 0 is x, a plain server. "Twin" must come out as self-measuring like
    // the others, so the url-test group decides its kind although the selector of that name stands
    // earlier in the topology.
    for (std::size_t i = 1; i < c.rows.size(); ++i) {
        SCOPED_TRACE(c.rows[i].name.toStdString());
        // Looked up by name, because the rows follow member order and the two lists need not line
        // up by index. The end check after it has to be an ASSERT, since `kind` is dereferenced
        // further down.
        const auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == c.rows[i].name; });
        ASSERT_NE(kind, kinds.end());
        EXPECT_EQ(c.rows[i].badges, (std::vector<ServerBadge>{{"Auto", "muted"}}));
        EXPECT_TRUE(isSelfMeasuringKind(kind->second));
    }
    EXPECT_TRUE(c.rows[0].badges.empty());
    // The hint names the first member, in member order, of the self-measuring members.
    EXPECT_EQ(selfMeasuringMembers(topology, topology.groups[0]), (QStringList{"Lb", "Fb", "Twin"}));
    EXPECT_EQ(c.selectorHint, QString::fromUtf8("Left alone, this group stays on “Twin”, which keeps measuring and "
                                                "picks the quickest itself. A server you choose here is remembered "
                                                "instead."));
}

TEST_F(ServerListTest, APseudoExitIsOfferedOnlyWhileCurrentAndShowsNoLatency) {
    // DIRECT is current and so gets a row; REJECT is not and gets none, which leaves two rows out
    // of three members.
    topology.groups = {selector("Proxy", {"a", "DIRECT", "REJECT"}, "DIRECT")};
    // DIRECT has the lower delay, 5 against 50, so if it took part in the comparison it would win
    // the "Fastest" badge that the test expects it not to have.
    topology.nodes = {{"DIRECT", {"Direct", 5, ago(10s)}}, {"a", {"ss", 50, ago(10s)}}};
    const ServerCard c = card("Proxy");
    ASSERT_EQ(c.rows.size(), 2u);
    EXPECT_EQ(c.rows[1].label, "Direct — no VPN");
    EXPECT_FALSE(c.rows[1].latencyShown);
    EXPECT_EQ(c.rows[1].latency, "");
    EXPECT_TRUE(c.rows[1].badges.empty());
    EXPECT_EQ(c.subtitle, QString::fromUtf8("→ Direct — no VPN"));
    // The QString() fills the pin's place so that the texts can be passed after it. It makes an
    // optional that holds an empty name, not std::nullopt.
    EXPECT_EQ(card("Proxy", QString(), russian()).subtitle, QString::fromUtf8("→ Напрямую — без VPN"));
}

TEST_F(ServerListTest, APinCountsOnlyForARealServerOfTheGroup) {
    // Auto is there so that Proxy has a self-measuring member to name; that gives the hint a text
    // whenever the pin note doesn't take its place.
    topology.groups = {selector("Proxy", {"Auto", "a", "b", "DIRECT"}, "a"),
                       group("Auto", ProxyGroupKind::fallback, {"a", "b"}, "a")};
    struct Case {
        const char* what;
        std::optional<QString> pin;
        bool pinNote;
        const char* yourPick;
    };
    // A pin that is not a member, or is a pseudo-exit, is treated as if there were none: no note
    // and no badge. Pin a is the current member, so it gets the badge alone. Pin b is a real
    // server while traffic is on a, so it gets both the badge and the note.
    const std::vector<Case> cases = {
        {"no pin", std::nullopt, false, nullptr},
        {"the current member", "a", false, "a"},
        {"not a member", "gone", false, nullptr},
        {"a pseudo-exit", "DIRECT", false, nullptr},
        {"another member", "b", true, "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ServerCard shown = card("Proxy", c.pin);
        EXPECT_EQ(!shown.pinNote.isEmpty(), c.pinNote);
        // The hint gives way to the pin-not-live note.
        EXPECT_EQ(shown.selectorHint.isEmpty(), c.pinNote);
        for (const auto& row : shown.rows) {
            const bool picked = std::any_of(row.badges.begin(), row.badges.end(),
                                            [](const ServerBadge& b) { return b.text == "Your pick"; });
            // A null `yourPick` makes the expected value false for every row, so in those cases
            // the badge may not appear anywhere.
            EXPECT_EQ(picked, c.yourPick && row.name == QLatin1String(c.yourPick)) << row.name.toStdString();
        }
    }
    const ServerCard notLive = card("Proxy", QStringLiteral("b"));
    EXPECT_EQ(notLive.pinNote,
              QString::fromUtf8("Traffic is going through “a”, not the “b” you picked — the app moves the exit when a "
                                "picked server stops answering. Choose “b” below to go back to it."));
    // The rows are Auto, a and b, so index 1 is a: pinning b does not move the current mark, which
    // stays with the group's actual member.
    EXPECT_TRUE(notLive.rows[1].current);

    // A group with no current member: the note names "—".
    topology.groups[0].now = std::nullopt;
    // The pin b is still a real member, so the note appears even though there is no current server
    // to compare it with.
    EXPECT_EQ(card("Proxy", QStringLiteral("b"), russian()).pinNote,
              QString::fromUtf8("Трафик идёт через «—», а\u00A0не\u00A0через выбранный вами «b»: приложение уводит "
                                "выход, когда выбранный сервер перестаёт отвечать. Выберите «b» ниже, чтобы "
                                "вернуться к\u00A0нему."));
    // Without a current member the subtitle is empty, not an arrow with nothing after it.
    EXPECT_EQ(card("Proxy").subtitle, "");
}

} // namespace
} // namespace tarvel
