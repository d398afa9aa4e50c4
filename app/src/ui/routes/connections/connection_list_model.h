#pragma once

#include "ui/routes/row_list_model.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

/// A row of the connections page, its texts already worded.
struct ConnectionListRow {
    QString key;
    QString destination;
    QString subtitle;
    /// "connected", "idle", "error" or "divider".
    QString routeRole;
    QString download;
    QString upload;

    bool operator==(const ConnectionListRow&) const = default;
};

/// The rows of the connections page, as the view shows them.
class ConnectionListModel : public KeyedRowListModel<ConnectionListRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the connections view model")

public:
    enum Role { KeyRole = Qt::UserRole + 1, DestinationRole, SubtitleRole, RouteRoleRole, DownloadRole, UploadRole };
    using Row = ConnectionListRow;

    using KeyedRowListModel::KeyedRowListModel;

    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

protected:
    [[nodiscard]] QVariant roleData(int index, int role) const override;
};

} // namespace tarvel
