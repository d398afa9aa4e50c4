/*
 * Serves a flat list of log rows to a Qt view by role and replaces the whole list in one model
 * reset.
 */
#include "ui/routes/log_list_model.h"

namespace tarvel {

// A valid parent is itself a row, and rows of a flat list have no children.
int LogListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LogListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size()) {
        return {};
    }
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case StampRole:
        return row.stamp;
    case CategoryRole:
        return row.category;
    case TextRole:
    case Qt::DisplayRole:
        return row.text;
    case LevelRole:
        return row.level;
    default:
        return {};
    }
}

QHash<int, QByteArray> LogListModel::roleNames() const {
    return {{StampRole, "stamp"}, {CategoryRole, "category"}, {TextRole, "text"}, {LevelRole, "level"}};
}

void LogListModel::setRows(QList<Row> rows) {
    // Stopping here spares the views a reset, which would make them rebuild their delegates.
    if (rows == m_rows) {
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

} // namespace tarvel
