/*
 * Serves a flat list of ready-worded connection rows to QML; setRows() swaps the whole list and
 * data() reads single fields of it by role.
 */
#include "ui/routes/connection_list_model.h"

namespace tarvel {

int ConnectionListModel::rowCount(const QModelIndex& parent) const {
    // A list has no children, so a valid parent gets zero rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ConnectionListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size()) {
        return {};
    }
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case KeyRole:
        return row.key;
    case DestinationRole:
    case Qt::DisplayRole:
        return row.destination;
    case SubtitleRole:
        return row.subtitle;
    case RouteRoleRole:
        return row.routeRole;
    case DownloadRole:
        return row.download;
    case UploadRole:
        return row.upload;
    default:
        return {};
    }
}

QHash<int, QByteArray> ConnectionListModel::roleNames() const {
    return {{KeyRole, "key"},           {DestinationRole, "destination"}, {SubtitleRole, "subtitle"},
            {RouteRoleRole, "routeRole"}, {DownloadRole, "download"},       {UploadRole, "upload"}};
}

void ConnectionListModel::setRows(QList<Row> rows) {
    // A reset makes views rebuild their delegates, so an equal list is dropped before it causes
    // one.
    if (rows == m_rows) {
        return;
    }
    // The swap must stay between the begin and end calls, so that views never read rows they were
    // not told about.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

} // namespace tarvel
