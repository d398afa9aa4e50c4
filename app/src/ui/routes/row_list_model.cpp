/*
 * Stops a bad index before a subclass sees it: data() calls roleData with rows in 0..count()-1
 * alone.
 */
#include "ui/routes/row_list_model.h"

namespace tarvel {

int RowListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant RowListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) {
        return {};
    }
    return roleData(index.row(), role);
}

} // namespace tarvel
