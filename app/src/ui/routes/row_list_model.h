#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSet>

#include <type_traits>
#include <utility>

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

/// A list model whose rows the view model words in full, each with a stable `key`. A new list
/// changes the rows in place: rows whose key went are removed, new keys inserted, kept keys moved
/// to their new place and changed when their texts differ. Delegates of kept rows stay, and with
/// them the view's scroll position, a text selection and the row under the pointer.
template <typename Row>
class KeyedRowListModel : public RowListModel {
public:
    using Key = std::remove_cvref_t<decltype(std::declval<Row>().key)>;
    using RowListModel::RowListModel;

    void setRows(QList<Row> next) {
        if (next == m_rows) {
            return;
        }
        QSet<Key> wanted;
        wanted.reserve(next.size());
        for (const Row& row : next) {
            wanted.insert(row.key);
        }
        // Gone keys, from the end, one run at a time.
        for (qsizetype end = m_rows.size(); end > 0;) {
            if (wanted.contains(m_rows[end - 1].key)) {
                --end;
                continue;
            }
            qsizetype begin = end - 1;
            while (begin > 0 && !wanted.contains(m_rows[begin - 1].key)) {
                --begin;
            }
            beginRemoveRows({}, int(begin), int(end - 1));
            m_rows.remove(begin, end - begin);
            endRemoveRows();
            end = begin;
        }
        QSet<Key> kept;
        kept.reserve(m_rows.size());
        for (const Row& row : m_rows) {
            kept.insert(row.key);
        }
        for (qsizetype i = 0; i < next.size();) {
            qsizetype from = i;
            if (kept.contains(next[i].key)) {
                while (from < m_rows.size() && m_rows[from].key != next[i].key) {
                    ++from;
                }
            } else {
                from = m_rows.size();
            }
            if (from == m_rows.size()) {
                // A run of new keys (or a key given twice) goes in at once.
                qsizetype last = i;
                while (last + 1 < next.size() && !kept.contains(next[last + 1].key)) {
                    ++last;
                }
                beginInsertRows({}, int(i), int(last));
                QList<Row> merged;
                merged.reserve(m_rows.size() + (last - i + 1));
                merged.append(m_rows.first(i));
                merged.append(next.sliced(i, last - i + 1));
                merged.append(m_rows.sliced(i));
                m_rows = std::move(merged);
                endInsertRows();
                i = last + 1;
                continue;
            }
            if (from != i) {
                beginMoveRows({}, int(from), int(from), {}, int(i));
                m_rows.move(from, i);
                endMoveRows();
            }
            if (!(m_rows[i] == next[i])) {
                m_rows[i] = next[i];
                const QModelIndex changed = index(int(i));
                emit dataChanged(changed, changed);
            }
            ++i;
        }
        if (m_rows.size() > next.size()) {
            // Left over when a key came twice.
            beginRemoveRows({}, int(next.size()), int(m_rows.size() - 1));
            m_rows.resize(next.size());
            endRemoveRows();
        }
    }
    [[nodiscard]] const QList<Row>& rows() const { return m_rows; }

protected:
    [[nodiscard]] int count() const override { return int(m_rows.size()); }

private:
    QList<Row> m_rows;
};

} // namespace tarvel
