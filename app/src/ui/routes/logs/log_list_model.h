#pragma once

#include "ui/routes/row_list_model.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

/// An entry of the logs page, as the view shows it.
struct LogListRow {
    /// The entry's place in the order the page saw entries arrive; kept while the entry is shown.
    quint64 key = 0;
    QString stamp;
    /// Empty when the entry has none.
    QString category;
    QString text;
    /// The level's name ("debug", "info", "warning", "error").
    QString level;

    bool operator==(const LogListRow&) const = default;
};

/// The merged entries of the logs page, newest first.
class LogListModel : public KeyedRowListModel<LogListRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the logs view model")

public:
    enum Role { StampRole = Qt::UserRole + 1, CategoryRole, TextRole, LevelRole };
    using Row = LogListRow;

    using KeyedRowListModel::KeyedRowListModel;

    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

protected:
    [[nodiscard]] QVariant roleData(int index, int role) const override;
};

} // namespace tarvel
