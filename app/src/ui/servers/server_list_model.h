#pragma once

#include "ui/servers/server_list.h"

#include <QAbstractListModel>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

namespace tarvel {

/// The servers list for a ListView: one row per section header, feedback line or card, each with
/// its kind, its stable key and its data as a map. An update with the same keys changes rows in
/// place, so delegates and the scroll position stay. A member row keeps its card and makes its map
/// only when the list asks for it: an open card of thousands converts only the rows in view.
class ServerListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the servers view model")

    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { KindRole = Qt::UserRole + 1, KeyRole, EntryRole };

    struct Row {
        Row() = default;
        Row(QString kind, QString key, QVariantMap entry = {})
            : kind(std::move(kind)), key(std::move(key)), entry(std::move(entry)) {}

        QString kind;
        QString key;
        QVariantMap entry;
        /// A member row: its card, its index among the card's members and the texts its row is
        /// made with (`entry` stays empty).
        std::shared_ptr<const ServerCard> card;
        int member = -1;
        const AppLocalizations* texts = nullptr;

        /// The same data (a member row by its card's fields and its own, not by the card it holds).
        bool operator==(const Row& other) const;
    };

    /// A member row of `card` (a list entry of its own, between its card and the card's foot).
    [[nodiscard]] static Row memberRow(std::shared_ptr<const ServerCard> card, int member,
                                       const AppLocalizations& texts);
    /// The row's stable key ("server-node-" + group + "/" + member for a member row).
    [[nodiscard]] static QString keyOf(const Row& row);
    /// The map a member row gives the list.
    [[nodiscard]] static QVariantMap memberEntry(const AppLocalizations& texts, const ServerCard& card, int member);

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    [[nodiscard]] int count() const { return static_cast<int>(m_rows.size()); }
    [[nodiscard]] const std::vector<Row>& rows() const { return m_rows; }

    /// The row index of `key`, or -1.
    Q_INVOKABLE int indexOf(const QString& key) const;

    void setRows(std::vector<Row> rows);

signals:
    void countChanged();

private:
    std::vector<Row> m_rows;
};

} // namespace tarvel
