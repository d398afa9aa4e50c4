#pragma once

#include "ui/routes/excluded_apps/excluded_apps_entries.h"
#include "ui/routes/row_list_model.h"

#include <QtQml/qqmlregistration.h>

namespace tarvel {

/// The excluded-apps list's lines. A change that keeps the same lines (a checkbox, a count)
/// updates them in place, so the list keeps its scroll position.
class ExcludedAppsListModel : public RowListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by ExcludedAppsViewModel")

public:
    enum Role {
        HeadingRole = Qt::UserRole + 1,
        TextRole,
        EmphasisedRole,
        IdentifierRole,
        LabelRole,
        AmbiguousRole,
        CheckedRole,
    };

    using RowListModel::RowListModel;

    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    void setEntries(QList<ExcludedAppsEntry> entries);
    [[nodiscard]] const QList<ExcludedAppsEntry>& entries() const { return m_entries; }

protected:
    [[nodiscard]] int count() const override { return static_cast<int>(m_entries.size()); }
    [[nodiscard]] QVariant roleData(int index, int role) const override;

private:
    QList<ExcludedAppsEntry> m_entries;
};

} // namespace tarvel
