/*
 * Maps roles to the fields of a keyed connection row, while holding and updating the rows is left
 * to the base class.
 */
#include "ui/routes/connections/connection_list_model.h"

namespace tarvel {

QVariant ConnectionListModel::roleData(int index, int role) const {
    // No bounds check here: the caller must pass an index within rows().
    const Row& row = rows().at(index);
    switch (role) {
    case KeyRole:
        return row.key;
    case DestinationRole:
    // Views asking for the standard display role get the destination too.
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

} // namespace tarvel
