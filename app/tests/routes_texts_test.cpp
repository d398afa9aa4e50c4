// The pure parts of the connections and logs pages: merging both logs newest first under a level,
// the stamps, the copied text, the empty reasons, and a connection row's words and key.

#include "catalogues.h"
#include "i18n/app_localizations.h"
#include "ui/routes/connections/connection_rows.h"
#include "ui/routes/logs/log_view_texts.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace tarvel {
namespace {

using test::english;
using test::russian;

// Reads the parts as local time, the same zone the stamps are expected in, so the tests give the
// same result wherever they run.
Timestamp local(int year, int month, int day, int hour, int minute, int second) {
    return Timestamp::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute, second)));
}

// Has no event code or parameters, so its text is the message itself. Tests of worded events set
// both afterwards.
LogEntry entry(Timestamp time, LogLevel level, QString message, std::optional<QString> category = std::nullopt) {
    return LogEntry{time, level, std::move(message), std::move(category), std::nullopt, {}};
}

// The entries are pointers into the vectors given to the merge, so those vectors must outlive the
// result. Passing the result straight in, as the tests do, meets that for temporaries too.
QStringList messagesOf(const std::vector<const LogEntry*>& entries) {
    QStringList out;
    for (const LogEntry* e : entries) {
        out << e->message;
    }
    return out;
}

// A fixed present moment, early evening on 14 March, so the choice between a short and a dated
// stamp doesn't depend on the day the tests run.
const Timestamp kNow = local(2026, 3, 14, 18, 0, 0);

// Both inputs run from oldest to newest and the result runs the other way. At -1000 ms a2 and c2
// meet, and a2 comes first; the rest follow by time: c3 at +1000, a3 at 0, c1 at -2000, a1 at
// -3000.
TEST(LogMerge, NewestFirstWithTheApplicationEntryFirstAtEqualTimes) {
    const Timestamp t = kNow;
    const std::vector<LogEntry> app = {entry(t.plusMillis(-3000), LogLevel::info, "a1"),
                                       entry(t.plusMillis(-1000), LogLevel::info, "a2"),
                                       entry(t, LogLevel::info, "a3")};
    const std::vector<LogEntry> core = {entry(t.plusMillis(-2000), LogLevel::info, "c1"),
                                        entry(t.plusMillis(-1000), LogLevel::info, "c2"),
                                        entry(t.plusMillis(1000), LogLevel::info, "c3")};
    EXPECT_EQ(messagesOf(mergeLogsNewestFirst(app, core, LogLevel::debug)),
              (QStringList{"c3", "a3", "a2", "c2", "c1", "a1"}));
    // Either side alone.
    EXPECT_EQ(messagesOf(mergeLogsNewestFirst(app, {}, LogLevel::debug)), (QStringList{"a3", "a2", "a1"}));
    EXPECT_EQ(messagesOf(mergeLogsNewestFirst({}, core, LogLevel::debug)), (QStringList{"c3", "c2", "c1"}));
}

TEST(LogMerge, TheFilterKeepsEntriesAtOrAboveItsLevel) {
    const std::vector<LogEntry> app = {entry(kNow.plusMillis(1), LogLevel::debug, "debug"),
                                       entry(kNow.plusMillis(2), LogLevel::info, "info"),
                                       entry(kNow.plusMillis(3), LogLevel::warning, "warning")};
    // The single core line is an error, the highest level an entry has here, so it passes each
    // filter except off. That is why the copy is expected to be a choice in each case but the
    // last.
    const std::vector<LogEntry> core = {entry(kNow.plusMillis(4), LogLevel::error, "error")};
    const struct {
        LogLevel filter;
        QStringList shown;
    } cases[] = {
        {LogLevel::debug, {"error", "warning", "info", "debug"}},
        {LogLevel::info, {"error", "warning", "info"}},
        {LogLevel::warning, {"error", "warning"}},
        {LogLevel::error, {"error"}},
        {LogLevel::off, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messagesOf(mergeLogsNewestFirst(app, core, c.filter)), c.shown) << logLevelName(c.filter).toStdString();
        EXPECT_EQ(logsCopyIsAChoice(core, c.filter), c.filter != LogLevel::off) << logLevelName(c.filter).toStdString();
    }
    // Core lines below the filter leave nothing to choose.
    EXPECT_FALSE(logsCopyIsAChoice({entry(kNow, LogLevel::warning, "w")}, LogLevel::error));
    // Without core lines there is nothing to leave out, even at the widest level.
    EXPECT_FALSE(logsCopyIsAChoice({}, LogLevel::debug));
}

// The calendar date decides, not the hours gone by: 23:59:59 on the 13th is little more than 18
// hours before kNow and still gets its date. The year is compared but not printed, so 14 March
// 2025 reads "14.03" while the same day in 2026 shows the time alone. A later date is treated in
// the same way.
TEST(LogStamp, ClockTimeTodayAndDayAndMonthOtherwise) {
    const struct {
        Timestamp time;
        const char* stamp;
    } cases[] = {
        {local(2026, 3, 14, 9, 5, 7), "09:05:07"},
        {local(2026, 3, 14, 0, 0, 0), "00:00:00"},
        {local(2026, 3, 13, 23, 59, 59), "13.03 23:59:59"},
        // The same day of another month, and of another year.
        {local(2026, 2, 14, 9, 5, 7), "14.02 09:05:07"},
        {local(2025, 3, 14, 9, 5, 7), "14.03 09:05:07"},
        {local(2026, 12, 1, 12, 30, 0), "01.12 12:30:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(logStamp(c.time, kNow), c.stamp);
    }
}

// The code and its parameters choose the wording, and "held" set to true gives the variant
// compared here. The stored message differs from both catalogues, so the fallback can't be
// mistaken for a translation.
TEST(LogEntryText, EventsAreWordedInTheCatalogueOfTheMomentElseTheStoredMessage) {
    LogEntry lost = entry(kNow, LogLevel::warning, "stored text", QStringLiteral("vpn"));
    lost.eventCode = QStringLiteral("sessionLost");
    lost.eventParams = {{QStringLiteral("held"), QStringLiteral("true")}};
    EXPECT_EQ(logEntryText(english(), lost), english().eventSessionLostHeld());
    EXPECT_EQ(logEntryText(russian(), lost), russian().eventSessionLostHeld());
    EXPECT_TRUE(logEntryText(russian(), lost).startsWith(QStringLiteral("Туннель VPN")));

    // Everything but the code is kept, so the code alone causes the fall back to the stored
    // message.
    LogEntry unknown = lost;
    unknown.eventCode = QStringLiteral("somethingNobodyKnows");
    EXPECT_EQ(logEntryText(russian(), unknown), "stored text");
    EXPECT_EQ(logEntryText(english(), entry(kNow, LogLevel::info, "plain")), "plain");
}

TEST(LogClipboard, OneLinePerShownEntryWithTheCategoryOnlyWhenThereIsOne) {
    const std::vector<LogEntry> app = {entry(local(2026, 3, 13, 8, 0, 0), LogLevel::info, "started"),
                                       entry(local(2026, 3, 14, 9, 5, 7), LogLevel::info, "connected", QStringLiteral("vpn")),
                                       entry(local(2026, 3, 14, 9, 6, 0), LogLevel::debug, "chatter", QStringLiteral("vpn"))};
    const std::vector<LogEntry> core = {entry(local(2026, 3, 14, 9, 5, 30), LogLevel::info, "dial 10.0.0.1",
                                              QStringLiteral("core"))};
    // The flag says whether core lines are included. The debug entry is the newest but falls below
    // the level, so the core line leads. "started" is from the day before and gets a dated stamp,
    // and having no category it has one separator instead of two.
    EXPECT_EQ(logsClipboardText(app, core, true, LogLevel::info, english(), kNow),
              "09:05:30  core  dial 10.0.0.1\n"
              "09:05:07  vpn  connected\n"
              "13.03 08:00:00  started\n");
    EXPECT_EQ(logsClipboardText(app, core, false, LogLevel::info, english(), kNow),
              "09:05:07  vpn  connected\n"
              "13.03 08:00:00  started\n");
    EXPECT_EQ(logsClipboardText(app, core, true, LogLevel::off, english(), kNow), "");
}

TEST(LogsEmpty, TheReasonAndItsText) {
    // The off level is decided first, whether or not there are entries. Empty logs come next, and
    // what remains is entries that are all below the level.
    const struct {
        LogLevel filter;
        bool bothEmpty;
        LogsEmptyReason reason;
        const char* en;
        const char* ru;
    } cases[] = {
        {LogLevel::off, true, LogsEmptyReason::loggingOff, "Nothing is shown — choose a level",
         "Ничего не\u00A0показывается — выберите уровень"},
        {LogLevel::off, false, LogsEmptyReason::loggingOff, "Nothing is shown — choose a level",
         "Ничего не\u00A0показывается — выберите уровень"},
        {LogLevel::error, false, LogsEmptyReason::filteredOut, "Nothing at this level", "На\u00A0этом уровне записей нет"},
        {LogLevel::debug, true, LogsEmptyReason::nothingRecorded, "No log entries yet", "Записей пока нет"},
    };
    for (const auto& c : cases) {
        const LogsEmptyReason reason = logsEmptyReason(c.filter, c.bothEmpty);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(logsEmptyText(english(), reason), QString::fromUtf8(c.en));
        EXPECT_EQ(logsEmptyText(russian(), reason), QString::fromUtf8(c.ru));
    }
}

// The destination is fixed, which lets the tests write the row key and the matching user payload
// as constants. An absent routing stands for a connection whose route is unknown.
DestinationTraffic row(std::optional<ConnectionRouting> routing, QString node, std::int64_t count,
                       QString payload = {}) {
    DestinationTraffic r;
    r.destination = QStringLiteral("example.com");
    r.routing = routing;
    r.node = std::move(node);
    r.connections = count;
    r.rulePayload = std::move(payload);
    return r;
}

TEST(ConnectionRow, SubtitleJoinsRouteWordAuthorAndCount) {
    // Held in lower case, while the first row's payload is "Example.COM", so the lookup has to
    // ignore case on the row's side.
    const QSet<QString> user = {QStringLiteral("example.com")};
    const struct {
        DestinationTraffic row;
        std::optional<QSet<QString>> userPayloads;
        const char* en;
        const char* ru;
    } cases[] = {
        {row(ConnectionRouting::direct, {}, 1, QStringLiteral("Example.COM")), user, "Direct · your exception",
         "Напрямую · ваше исключение"},
        {row(ConnectionRouting::direct, {}, 2, QStringLiteral("geosite:ru")), user, "Direct · subscription rule · ×2",
         "Напрямую · правило подписки · ×2"},
        // Connections that matched different rules share no payload.
        {row(ConnectionRouting::direct, {}, 1, QString()), user, "Direct", "Напрямую"},
        // The user's lists still loading: no author yet.
        {row(ConnectionRouting::direct, {}, 1, QStringLiteral("example.com")), std::nullopt, "Direct", "Напрямую"},
        {row(ConnectionRouting::tunnelled, QStringLiteral("Amsterdam 1"), 3, QStringLiteral("example.com")), user,
         "Amsterdam 1 · ×3", "Amsterdam 1 · ×3"},
        {row(ConnectionRouting::tunnelled, QStringLiteral("Amsterdam 1"), 1), user, "Amsterdam 1", "Amsterdam 1"},
        {row(ConnectionRouting::blocked, {}, 1), user, "Blocked", "Заблокировано"},
        {row(std::nullopt, {}, 1), user, "", ""},
        {row(std::nullopt, {}, 4), user, "×4", "×4"},
    };
    for (const auto& c : cases) {
        // The author is worked out once and then worded in each language. It is named for direct
        // routes: the tunnelled row with a payload from the user's set shows its node and count,
        // without an author. A count of 1 is left out, and with no route word a count of 4 stands
        // alone as "×4", without a separator.
        const auto author = connectionRowAuthor(c.row, c.userPayloads);
        EXPECT_EQ(connectionRowSubtitle(english(), c.row, author), QString::fromUtf8(c.en));
        EXPECT_EQ(connectionRowSubtitle(russian(), c.row, author), QString::fromUtf8(c.ru));
    }
}

TEST(ConnectionRow, KeyAndDotRole) {
    EXPECT_EQ(connectionRowKey(row(ConnectionRouting::tunnelled, QStringLiteral("Node A"), 1)),
              "connection-example.com-Node A");
    // An empty node keeps the trailing "-".
    EXPECT_EQ(connectionRowKey(row(ConnectionRouting::direct, {}, 1)), "connection-example.com-");
    // The role is a name and not a colour, so it holds in any theme. A row with no known route
    // falls back to the divider.
    EXPECT_EQ(connectionRouteRole(row(ConnectionRouting::tunnelled, QStringLiteral("n"), 1)), "connected");
    EXPECT_EQ(connectionRouteRole(row(ConnectionRouting::direct, {}, 1)), "idle");
    EXPECT_EQ(connectionRouteRole(row(ConnectionRouting::blocked, {}, 1)), "error");
    EXPECT_EQ(connectionRouteRole(row(std::nullopt, {}, 1)), "divider");
}

TEST(ConnectionRow, UserPayloadsAreKnownOnlyOnceBothListsHaveValues) {
    // The second rule is switched off and must not count as the user's own. The first has a
    // capital letter and is looked up in lower case below.
    const QList<BypassRule> rules = {BypassRule{BypassKind::domainSuffix, QStringLiteral("Example.com"), true, std::nullopt},
                                     BypassRule{BypassKind::domainSuffix, QStringLiteral("off.example"), false, std::nullopt}};
    const QStringList apps = {QStringLiteral("com.example.App")};
    // A missing list is not an empty one. While either is still loading the result has no value,
    // so no row is credited to the subscription too early.
    EXPECT_FALSE(userPayloadsOf(std::nullopt, apps, PerAppExclusion::rules).has_value());
    EXPECT_FALSE(userPayloadsOf(rules, std::nullopt, PerAppExclusion::rules).has_value());
    const auto payloads = userPayloadsOf(rules, apps, PerAppExclusion::rules);
    ASSERT_TRUE(payloads.has_value());
    EXPECT_TRUE(payloads->contains(QStringLiteral("example.com")));
    // One enabled rule and one app make two. With per-app exclusion set to none the app drops out
    // and one is left.
    EXPECT_EQ(payloads->size(), 2);
    EXPECT_EQ(userPayloadsOf(rules, apps, PerAppExclusion::none)->size(), 1);
}

// The first flag outranks the others: when it is set there is no remedy at all. With the second
// unset the answer is to connect, even though the third is set; the third matters once the second
// is set, where it decides between a page to open and an explanation alone.
TEST(ConnectionsEmpty, TheRemedy) {
    EXPECT_EQ(connectionsEmptyRemedy(true, true, true), ConnectionsEmptyRemedy::none);
    EXPECT_EQ(connectionsEmptyRemedy(false, false, true), ConnectionsEmptyRemedy::connect);
    EXPECT_EQ(connectionsEmptyRemedy(false, true, false), ConnectionsEmptyRemedy::explainOnly);
    EXPECT_EQ(connectionsEmptyRemedy(false, true, true), ConnectionsEmptyRemedy::providerPage);
}

} // namespace
} // namespace tarvel
