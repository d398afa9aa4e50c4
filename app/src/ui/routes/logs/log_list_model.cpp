/*
 * Answers a view's role queries from the rows that the keyed base model holds.
 */
#include "ui/routes/logs/log_list_model.h"

namespace tarvel {

// `index` must already lie within the rows, since QList::at takes no other.
QVariant LogListModel::roleData(int index, int role) const {
    const Row& row = rows().at(index);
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

} // namespace tarvel
