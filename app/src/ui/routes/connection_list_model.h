#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

/// The rows of the connections page, as the view shows them (texts already worded).
class ConnectionListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the connections view model")

public:
    enum Role { KeyRole = Qt::UserRole + 1, DestinationRole, SubtitleRole, RouteRoleRole, DownloadRole, UploadRole };

    struct Row {
        QString key;
        QString destination;
        QString subtitle;
        /// "connected", "idle", "error" or "divider".
        QString routeRole;
        QString download;
        QString upload;

        bool operator==(const Row&) const = default;
    };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    /// Replaces every row; nothing happens when they are the same.
    void setRows(QList<Row> rows);
    [[nodiscard]] const QList<Row>& rows() const { return m_rows; }

private:
    QList<Row> m_rows;
};

} // namespace tarvel
