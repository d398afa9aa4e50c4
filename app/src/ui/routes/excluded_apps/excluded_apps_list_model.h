#pragma once

#include "ui/routes/excluded_apps/excluded_apps_entries.h"
#include "ui/routes/row_list_model.h"

#include <QtQml/qqmlregistration.h>

namespace tarvel {

/// An excluded-apps line under its identity: a heading's kind, or the application's identifier.
struct ExcludedAppsRow {
    QString key;
    ExcludedAppsEntry entry;

    bool operator==(const ExcludedAppsRow&) const = default;
};

/// The excluded-apps list's lines. A new list changes them in place by identity (a line that
/// comes or goes with the search or the system applications, a checkbox, a count), so the list
/// keeps its scroll position and the focused row.
class ExcludedAppsListModel : public KeyedRowListModel<ExcludedAppsRow> {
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

    using KeyedRowListModel::KeyedRowListModel;

    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    void setEntries(const QList<ExcludedAppsEntry>& entries);

protected:
    [[nodiscard]] QVariant roleData(int index, int role) const override;
};

} // namespace tarvel
