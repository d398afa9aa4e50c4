#include "ui/servers/server_list_model.h"

namespace tarvel {

int ServerListModel::rowCount(const QModelIndex& parent) const {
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
        return row.key;
    case EntryRole:
        return row.entry;
    default:
        return {};
    }
}

QHash<int, QByteArray> ServerListModel::roleNames() const {
    return {{KindRole, "kind"}, {KeyRole, "key"}, {EntryRole, "entry"}};
}

int ServerListModel::indexOf(const QString& key) const {
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].key == key) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void ServerListModel::setRows(std::vector<Row> rows) {
    const bool sameKeys = rows.size() == m_rows.size() && std::equal(rows.begin(), rows.end(), m_rows.begin(),
                                                                     [](const Row& a, const Row& b) {
                                                                         return a.key == b.key && a.kind == b.kind;
                                                                     });
    if (!sameKeys) {
        const int before = count();
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        if (before != count()) {
            emit countChanged();
        }
        return;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i] == m_rows[i]) {
            continue;
        }
        m_rows[i] = std::move(rows[i]);
        const QModelIndex at = index(static_cast<int>(i));
        emit dataChanged(at, at, {EntryRole});
    }
}

} // namespace tarvel
