#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

/// The merged entries of the logs page, newest first, as the view shows them.
class LogListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the logs view model")

public:
    enum Role { StampRole = Qt::UserRole + 1, CategoryRole, TextRole, LevelRole };

    struct Row {
        QString stamp;
        /// Empty when the entry has none.
        QString category;
        QString text;
        /// The level's name ("debug", "info", "warning", "error").
        QString level;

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
