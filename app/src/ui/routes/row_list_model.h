#pragma once

#include <QAbstractListModel>
#include <QList>

namespace tarvel {

/// What the list models of the routes pages share: the count and the bounds of an index. Each
/// model holds its rows, names its roles and reads them from a row.
class RowListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

protected:
    [[nodiscard]] virtual int count() const = 0;
    /// The role of row `row`, which is in bounds.
    [[nodiscard]] virtual QVariant roleData(int row, int role) const = 0;
};

/// A list model whose rows the view model words in full and replaces all at once.
template <typename Row>
class ReplacedRowListModel : public RowListModel {
public:
    using RowListModel::RowListModel;

    /// Replaces every row; nothing happens when they are the same.
    void setRows(QList<Row> rows) {
        if (rows == m_rows) {
            return;
        }
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    [[nodiscard]] const QList<Row>& rows() const { return m_rows; }

protected:
    [[nodiscard]] int count() const override { return int(m_rows.size()); }

private:
    QList<Row> m_rows;
};

} // namespace tarvel
