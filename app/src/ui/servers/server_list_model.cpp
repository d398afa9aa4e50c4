/*
 * Holds the flat row list behind the servers ListView and replaces it with as few model changes as
 * it can. A new list enters through setRows, which matches old and new rows by kind and key,
 * removes and inserts the middle stretch that differs, then overwrites the kept rows and signals
 * those whose data changed. Member rows hold only a shared card, an index and the texts; data
 * turns them into a key or a map on request, so the card's members must not change while a row
 * refers to them.
 */
#include "ui/servers/server_list_model.h"

#include <QVariantList>

namespace tarvel {

bool ServerListModel::Row::operator==(const Row& other) const {
    // After this check both rows are member rows or neither is, and both point at the same index.
    // The index counts as data because memberEntry gives it out as "position".
    if (kind != other.kind || key != other.key || member != other.member || bool(card) != bool(other.card)) {
        return false;
    }
    if (!card) {
        return entry == other.entry;
    }
    // The texts are compared by address: another catalogue object makes the rows differ, so labels
    // on screen are made again.
    if (texts != other.texts) {
        return false;
    }
    // Same card and, from the first check, same index: the fields need no comparing.
    if (card == other.card) {
        return true;
    }
    // What memberEntry reads of the card, and the member itself.
    return card->name == other.card->name && card->selector == other.card->selector &&
           card->active == other.card->active && card->indented == other.card->indented &&
           card->members[static_cast<std::size_t>(member)] == other.card->members[static_cast<std::size_t>(member)];
}

ServerListModel::Row ServerListModel::memberRow(std::shared_ptr<const ServerCard> card, int member,
                                                const AppLocalizations& texts) {
    // The key is made when asked for (see keyOf): thousands of rows are compared by name instead.
    Row row;
    row.kind = QStringLiteral("member");
    // The row shares ownership of the card, so the card outlives the list it came from for as long
    // as the row is held. The texts are kept as a bare address and must outlive the row.
    row.card = std::move(card);
    row.member = member;
    row.texts = &texts;
    return row;
}

QString ServerListModel::keyOf(const Row& row) {
    if (!row.card) {
        return row.key;
    }
    // Has to give the same text as the key serverRow puts in the map, since KeyRole and the map's
    // "key" describe the same row.
    return QStringLiteral("server-node-") + row.card->name + u'/' +
           row.card->members[static_cast<std::size_t>(row.member)].name;
}

QVariantMap ServerListModel::memberEntry(const AppLocalizations& texts, const ServerCard& card, int member) {
    // The index is not range-checked here; it must lie between 0 and the card's member count less
    // one.
    const ServerRow row = serverRow(texts, card, card.members[static_cast<std::size_t>(member)]);
    QVariantList badges;
    for (const auto& badge : row.badges) {
        badges.push_back(QVariantMap{{QStringLiteral("text"), badge.text}, {QStringLiteral("style"), badge.style}});
    }
    return {
        {QStringLiteral("key"), row.key},
        {QStringLiteral("group"), card.name},
        {QStringLiteral("name"), row.name},
        {QStringLiteral("label"), row.label},
        {QStringLiteral("latency"), row.latency},
        {QStringLiteral("latencyShown"), row.latencyShown},
        {QStringLiteral("current"), row.current},
        {QStringLiteral("tappable"), row.tappable},
        {QStringLiteral("badges"), badges},
        {QStringLiteral("position"), member},
        {QStringLiteral("active"), card.active},
        {QStringLiteral("indented"), card.indented},
    };
}

int ServerListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the root has rows, so a valid parent reports none.
    return parent.isValid() ? 0 : count();
}

QVariant ServerListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) {
        return {};
    }
    const Row& row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case KindRole:
        return row.kind;
    case KeyRole:
        return keyOf(row);
    case EntryRole:
        // A member's map is made anew at each request and not kept.
        return row.card ? memberEntry(*row.texts, *row.card, row.member) : row.entry;
    default:
        return {};
    }
}

QHash<int, QByteArray> ServerListModel::roleNames() const {
    return {{KindRole, "kind"}, {KeyRole, "key"}, {EntryRole, "entry"}};
}

int ServerListModel::indexOf(const QString& key) const {
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        // Builds a key for each member row it passes, so the cost grows with the position of the
        // match; the first match wins.
        if (keyOf(m_rows[i]) == key) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void ServerListModel::setRows(std::vector<Row> rows) {
    // Rows that keep their key and kind stay (changed in place); what lies between the common
    // start and end is removed and inserted, so a card opening or closing keeps the other
    // delegates and the scroll position.
    const auto same = [](const Row& a, const Row& b) {
        // A member row and a plain row cannot match, so the lines below may read both cards or
        // both keys.
        if (a.kind != b.kind || bool(a.card) != bool(b.card)) {
            return false;
        }
        if (!a.card) {
            return a.key == b.key;
        }
        return a.card->name == b.card->name && a.card->members[static_cast<std::size_t>(a.member)].name ==
                                                   b.card->members[static_cast<std::size_t>(b.member)].name;
    };
    const std::size_t oldCount = m_rows.size();
    const std::size_t newCount = rows.size();
    std::size_t head = 0;
    while (head < oldCount && head < newCount && same(m_rows[head], rows[head])) {
        ++head;
    }
    std::size_t tail = 0;
    // The limits exclude rows already counted in head, so no row is kept twice. With 3 old rows
    // that all match at the start, tail stays 0.
    while (tail < oldCount - head && tail < newCount - head &&
           same(m_rows[oldCount - 1 - tail], rows[newCount - 1 - tail])) {
        ++tail;
    }
    const auto update = [&](std::size_t at, Row& next) {
        // Compared before the move below empties `next`. Kind and key already match, so only the
        // entry role is signalled.
        const bool unchanged = next == m_rows[at];
        // Taken even when the same, so no row holds on to an older list's card.
        m_rows[at] = std::move(next);
        if (unchanged) {
            return;
        }
        const QModelIndex changed = index(static_cast<int>(at));
        emit dataChanged(changed, changed, {EntryRole});
    };
    if (head + tail < oldCount) {
        beginRemoveRows({}, static_cast<int>(head), static_cast<int>(oldCount - tail - 1));
        m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(head),
                     m_rows.begin() + static_cast<std::ptrdiff_t>(oldCount - tail));
        endRemoveRows();
    }
    // Opening the first card of A, B, C with two members gives 6 new rows: head is 1, tail is 2,
    // nothing is removed, and rows 1 to 3 are inserted.
    if (head + tail < newCount) {
        beginInsertRows({}, static_cast<int>(head), static_cast<int>(newCount - tail - 1));
        m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(head),
                      std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(head)),
                      std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(newCount - tail)));
        endInsertRows();
    }
    // The kept rows: the start at the same places, the end after the rows inserted.
    for (std::size_t i = 0; i < head; ++i) {
        update(i, rows[i]);
    }
    for (std::size_t i = 0; i < tail; ++i) {
        // Counted from the end because the rows between may have changed in number: in the example
        // above B is now at 6 - 2 + 0 = 4.
        update(m_rows.size() - tail + i, rows[newCount - tail + i]);
    }
    if (oldCount != newCount) {
        emit countChanged();
    }
}

} // namespace tarvel
