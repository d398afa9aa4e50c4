// The keyed list models of the connections and logs pages: a new list reaches the view as rows
// removed, inserted, moved and changed by key, never as a reset.

#include "ui/routes/connections/connection_list_model.h"
#include "ui/subscriptions/subscription_card_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace tarvel {
namespace {

/// Rows named "key" or "key=text" (the text defaults to the key).
QList<ConnectionListRow> rowsOf(const QStringList& specs) {
    QList<ConnectionListRow> rows;
    for (const QString& spec : specs) {
        const QStringList parts = spec.split(QLatin1Char('='));
        ConnectionListRow row;
        row.key = parts.front();
        // The destination follows the key, so two rows with the same key can differ only in their
        // download. A changed figure is then the one thing that can call for dataChanged.
        row.destination = parts.front();
        row.download = parts.size() > 1 ? parts.back() : parts.front();
        rows << row;
    }
    return rows;
}

// Turns the model back into the specs that rowsOf takes, read through the roles a view uses. The
// "=text" part is left out when it equals the key, so a case's own list can be compared directly;
// a spec written "a=a" would come back as "a".
QStringList shown(const ConnectionListModel& model) {
    QStringList specs;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QString key = model.data(model.index(i), ConnectionListModel::KeyRole).toString();
        const QString download = model.data(model.index(i), ConnectionListModel::DownloadRole).toString();
        specs << (download == key ? key : key + u'=' + download);
    }
    return specs;
}

TEST(KeyedRowListModel, ANewListChangesTheRowsInPlaceByKey) {
    struct Case {
        const char* name;
        QStringList before;
        QStringList after;
        // These four count signals, not rows: one signal covers a run of neighbours. Placing "e"
        // and "d" on top of "c" is 1 insert.
        int removed;
        int inserted;
        int moved;
        int changed;
    };
    // "reversed" needs two moves: c to the front gives c a b, then b before a gives c b a. "new
    // figures" expects 2 changes because a and c are not neighbours. In the last two cases a
    // repeated key stands for separate rows: a second "a" is an insert, and dropping it again is a
    // remove.
    const std::vector<Case> cases = {
        {"new lines at the top", {"c", "b", "a"}, {"e", "d", "c", "b", "a"}, 0, 1, 0, 0},
        {"and the oldest go at the bottom", {"c", "b", "a"}, {"d", "c", "b"}, 1, 1, 0, 0},
        {"new figures", {"a=1", "b=1", "c=1"}, {"a=2", "b=1", "c=3"}, 0, 0, 0, 2},
        {"a destination starts again and moves up", {"a", "b", "c", "d"}, {"c", "a", "b", "d"}, 0, 0, 1, 0},
        {"reversed", {"a", "b", "c"}, {"c", "b", "a"}, 0, 0, 2, 0},
        {"gone from the middle", {"a", "b", "c", "d"}, {"a", "d"}, 1, 0, 0, 0},
        {"everything new", {"a", "b"}, {"x", "y", "z"}, 1, 1, 0, 0},
        {"to empty", {"a", "b"}, {}, 1, 0, 0, 0},
        {"a key given twice", {"a", "b"}, {"a", "a", "b"}, 0, 1, 0, 0},
        {"and once again", {"a", "a", "b"}, {"b", "a"}, 1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionListModel model;
        // Attached while the model is still empty, so it also watches the first fill. It checks
        // the model as its signals arrive and ends the process on an inconsistency, so wrong
        // indexes halfway through an update fail even if the final rows are right.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setRows(rowsOf(c.before));
        // The spies start after the first setRows, so filling the model does not count towards the
        // expected numbers.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        model.setRows(rowsOf(c.after));
        EXPECT_EQ(shown(model), c.after);
        EXPECT_EQ(resets.count(), 0);
        EXPECT_EQ(removes.count(), c.removed);
        EXPECT_EQ(inserts.count(), c.inserted);
        EXPECT_EQ(moves.count(), c.moved);
        EXPECT_EQ(changes.count(), c.changed);
    }
}

// The subscriptions screen's cards: a subscription added or removed builds or drops its own card
// only (a reset built every card again, a long stall with a few cards on screen).
TEST(KeyedRowListModel, SubscriptionCardsChangeInPlaceAndTellTheirCount) {
    const auto cards = [](const QStringList& specs) {
        QList<SubscriptionCardRow> rows;
        for (const QString& spec : specs) {
            SubscriptionCardRow row;
            // The key is the text before the first '=' and the name the text after the last:
            // "2=Office" gives "2" and "Office".
            row.key = spec.section(u'=', 0, 0);
            row.name = spec.section(u'=', -1);
            rows << row;
        }
        return rows;
    };
    const auto names = [](const SubscriptionCardListModel& model) {
        QStringList shown;
        for (int i = 0; i < model.rowCount(); ++i) {
            shown << model.data(model.index(i), SubscriptionCardListModel::IdRole).toString() + u'=' +
                         model.data(model.index(i), SubscriptionCardListModel::NameRole).toString();
        }
        return shown;
    };
    SubscriptionCardListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy counts(&model, &SubscriptionCardListModel::countChanged);

    // Four lists in turn: two cards in one insert, one more insert, "1" removed, "2" renamed. The
    // count goes 2, 3, 2 and stays 2, so the rename gives dataChanged but no fourth countChanged.
    model.setRows(cards({"1=Home", "2=Work"}));
    model.setRows(cards({"1=Home", "2=Work", "3=Hostile many"}));
    EXPECT_EQ(model.count(), 3);
    model.setRows(cards({"2=Work", "3=Hostile many"}));
    model.setRows(cards({"2=Office", "3=Hostile many"}));
    EXPECT_EQ(names(model), QStringList({"2=Office", "3=Hostile many"}));
    // Read by name through the meta-object, as QML reads it, so the property is checked as well as
    // the count() method.
    EXPECT_EQ(model.property("count").toInt(), 2);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserts.count(), 2);
    EXPECT_EQ(removes.count(), 1);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(counts.count(), 3);
}

} // namespace
} // namespace tarvel
