#pragma once

#include "ui/routes/excluded_apps_entries.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

/// The excluded-apps list's lines. A change that keeps the same lines (a checkbox, a count)
/// updates them in place, so the list keeps its scroll position.
class ExcludedAppsListModel : public QAbstractListModel {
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

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    void setEntries(QList<ExcludedAppsEntry> entries);
    [[nodiscard]] const QList<ExcludedAppsEntry>& entries() const { return m_entries; }

private:
    QList<ExcludedAppsEntry> m_entries;
};

} // namespace tarvel
