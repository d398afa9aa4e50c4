// The servers list's model: an update keeps the rows whose key stays (so their delegates and the
// scroll position stay) and inserts or removes only what changed, as a card opens or closes.

#include "i18n/app_localizations.h"
#include "i18n/app_localizations_lookup.h"
#include "ui/servers/server_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

namespace tarvel {
namespace {

// Drives ServerListModel::setRows with one list of rows after another and judges each update by
// the signals it sends as well as by the rows it leaves. Two helpers translate between key lists
// and rows, so a case reads as the keys before and after. Spies are attached once the first rows
// are in, so they record the update under test and not the initial fill. A row's text is made from
// its key, so rows with equal keys also carry equal data unless a test edits an entry.
std::vector<ServerListModel::Row> rowsOf(const QStringList& keys, const QString& text = QStringLiteral("x")) {
    std::vector<ServerListModel::Row> rows;
    for (const QString& key : keys) {
        rows.push_back({QStringLiteral("card"), key, {{QStringLiteral("text"), text + key}}});
    }
    return rows;
}

// Reads through rowCount and data, as a view would, so the order compared is the one the model
// presents. An empty model gives an empty list.
QStringList keysOf(const ServerListModel& model) {
    QStringList keys;
    for (int i = 0; i < model.rowCount(); ++i) {
        keys << model.data(model.index(i), ServerListModel::KeyRole).toString();
    }
    return keys;
}

TEST(ServerListModel, AnUpdateInsertsAndRemovesOnlyWhatChanged) {
    struct Case {
        const char* name;
        QStringList before;
        QStringList after;
        int removed;  // rows removed, in one block
        int inserted; // rows inserted, in one block
    };
    // Each change is one contiguous block between the keys shared at the start and at the end.
    // When a card's members change, "a" and "a-end" stay, so a/1 and a/2 leave (2) and a/3 comes
    // in (1).
    const std::vector<Case> cases = {
        {"a card opens in the middle", {"s", "a", "b", "c"}, {"s", "a", "a/1", "a/2", "a-end", "b", "c"}, 0, 3},
        {"it closes again", {"s", "a", "a/1", "a/2", "a-end", "b"}, {"s", "a", "b"}, 3, 0},
        {"the last card opens", {"s", "a"}, {"s", "a", "a/1", "a-end"}, 0, 2},
        {"the first one opens", {"a", "b"}, {"a", "a/1", "a-end", "b"}, 0, 2},
        {"one card's members change", {"a", "a/1", "a/2", "a-end"}, {"a", "a/3", "a-end"}, 2, 1},
        {"nothing in common", {"a", "b"}, {"c"}, 2, 1},
        {"from empty", {}, {"a", "b"}, 0, 2},
        {"to empty", {"a", "b"}, {}, 2, 0},
        {"the same keys", {"a", "b"}, {"a", "b"}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerListModel model;
        // Checks the model's consistency as its signals arrive. In this mode a violation is logged
        // as a warning and does not fail the test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        model.setRows(rowsOf(c.before));
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        model.setRows(rowsOf(c.after));
        EXPECT_EQ(keysOf(model), c.after);
        // A reset would make a view drop its delegates even if the final keys were right.
        EXPECT_EQ(resets.size(), 0);
        // The signal's arguments are parent, first and last, with last inclusive: removing rows 2
        // to 4 gives 4 - 2 + 1 = 3. No signal counts as 0.
        const auto span = [](const QSignalSpy& spy) {
            return spy.isEmpty() ? 0 : spy.front().at(2).toInt() - spy.front().at(1).toInt() + 1;
        };
        // The span reads the first signal alone, so these limits keep a second block from going
        // unnoticed.
        EXPECT_LE(removes.size(), 1);
        EXPECT_LE(inserts.size(), 1);
        EXPECT_EQ(span(removes), c.removed);
        EXPECT_EQ(span(inserts), c.inserted);
    }
}

TEST(ServerListModel, AKeptRowWithNewDataChangesInPlaceAtItsNewIndex) {
    ServerListModel model;
    model.setRows(rowsOf({"s", "a", "b"}));
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    // "a" opens and "b", below the rows inserted, has new data: it changes at its new index.
    std::vector<ServerListModel::Row> next = rowsOf({"s", "a", "a/1", "a-end", "b"});
    // Index 4 is "b", which stood at 2 before the two rows went in above it.
    next[4].entry[QStringLiteral("text")] = QStringLiteral("new");
    model.setRows(next);
    // Must stop the test on failure, since the next line reads the first signal.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.front().at(0).value<QModelIndex>().row(), 4);
    EXPECT_EQ(model.data(model.index(4), ServerListModel::EntryRole).toMap().value(QStringLiteral("text")), "new");
    EXPECT_EQ(model.data(model.index(1), ServerListModel::EntryRole).toMap().value(QStringLiteral("text")), "xa");
}

// An open card of many members: each member row makes its texts from its card's member when the
// list asks, and a new build of the same card changes only the rows whose member differs (here
// the one that becomes current).
TEST(ServerListModel, MemberRowsReadTheirCardAndChangeOnlyWhereTheirDataDiffers) {
    // Each call builds a separate card, so two with equal arguments match in data but not in
    // address.
    const auto cardOf = [](const QString& current, bool active = true) {
        auto card = std::make_shared<ServerCard>();
        card->key = QStringLiteral("server-group-Auto");
        card->name = QStringLiteral("Auto");
        card->active = active;
        for (int i = 0; i < 1000; ++i) {
            ServerMember member;
            member.name = QStringLiteral("Node %1").arg(i);
            member.known = true;
            member.lastDelay = 100 + i;
            member.current = member.name == current;
            member.fastest = i == 3;
            card->members.push_back(member);
        }
        return card;
    };
    const AppLocalizations& texts = lookupAppLocalizationsSafe(AppLocale(QStringLiteral("en")));
    // The card's own row comes first, which puts member i at row i + 1.
    const auto rowsFor = [&](const std::shared_ptr<const ServerCard>& card) {
        std::vector<ServerListModel::Row> rows = {{QStringLiteral("card"), card->key, {{QStringLiteral("name"), card->name}}}};
        for (int i = 0; i < static_cast<int>(card->members.size()); ++i) {
            rows.push_back(ServerListModel::memberRow(card, i, texts));
        }
        return rows;
    };
    ServerListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    model.setRows(rowsFor(cardOf(QStringLiteral("Node 1"))));
    ASSERT_EQ(model.rowCount(), 1001);
    // Row 4 is member 3: its delay is 100 + 3 = 103 and it is the one marked fastest.
    const QVariantMap fourth = model.data(model.index(4), ServerListModel::EntryRole).toMap();
    EXPECT_EQ(model.data(model.index(4), ServerListModel::KeyRole), "server-node-Auto/Node 3");
    EXPECT_EQ(fourth.value(QStringLiteral("group")), "Auto");
    EXPECT_EQ(fourth.value(QStringLiteral("name")), "Node 3");
    EXPECT_EQ(fourth.value(QStringLiteral("position")), 3);
    EXPECT_EQ(fourth.value(QStringLiteral("latency")), texts.serversLatency(103));
    EXPECT_EQ(fourth.value(QStringLiteral("active")), true);
    EXPECT_EQ(fourth.value(QStringLiteral("badges")).toList().value(0).toMap().value(QStringLiteral("style")), "fastest");

    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    model.setRows(rowsFor(cardOf(QStringLiteral("Node 1"))));
    EXPECT_EQ(changes.size(), 0) << "the same data from a new build";
    model.setRows(rowsFor(cardOf(QStringLiteral("Node 7"))));
    QList<int> changed;
    for (const auto& change : changes) {
        changed << change.at(0).value<QModelIndex>().row();
    }
    // Members 1 and 7 sit at rows 2 and 8. Only each signal's first row is collected, so a wider
    // range would not show here.
    EXPECT_EQ(changed, (QList<int>{2, 8})) << "the member that was current and the one that is now";
    EXPECT_EQ(model.data(model.index(8), ServerListModel::EntryRole).toMap().value(QStringLiteral("current")), true);
    changes.clear();
    // The card's own fields that its rows show count too.
    model.setRows(rowsFor(cardOf(QStringLiteral("Node 7"), false)));
    // One signal for each member row. The card's row holds just its key and name here, so it does
    // not change.
    EXPECT_EQ(changes.size(), 1000);
    EXPECT_EQ(model.data(model.index(1), ServerListModel::EntryRole).toMap().value(QStringLiteral("active")), false);
}

} // namespace
} // namespace tarvel
