#include "ui/routes/excluded_apps/excluded_apps_list_model.h"

namespace tarvel {

QVariant ExcludedAppsListModel::roleData(int index, int role) const {
    const ExcludedAppsEntry& entry = m_entries.at(index);
    switch (role) {
    case HeadingRole:
        return entry.heading;
    case TextRole:
        return entry.text;
    case EmphasisedRole:
        return entry.emphasised;
    case IdentifierRole:
        return entry.app.package;
    case LabelRole:
        return entry.app.label;
    case AmbiguousRole:
        return entry.ambiguous;
    case CheckedRole:
        return entry.checked;
    default:
        return {};
    }
}

QHash<int, QByteArray> ExcludedAppsListModel::roleNames() const {
    return {{HeadingRole, "heading"},       {TextRole, "headingText"}, {EmphasisedRole, "emphasised"},
            {IdentifierRole, "identifier"}, {LabelRole, "label"},      {AmbiguousRole, "ambiguous"},
            {CheckedRole, "checked"}};
}

void ExcludedAppsListModel::setEntries(QList<ExcludedAppsEntry> entries) {
    bool sameLines = entries.size() == m_entries.size();
    for (qsizetype i = 0; sameLines && i < entries.size(); ++i) {
        sameLines = entries.at(i).heading == m_entries.at(i).heading &&
                    entries.at(i).app.package == m_entries.at(i).app.package;
    }
    if (!sameLines) {
        beginResetModel();
        m_entries = std::move(entries);
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!(entries.at(i) == m_entries.at(i))) {
            m_entries[i] = entries.at(i);
            const QModelIndex at = index(static_cast<int>(i));
            emit dataChanged(at, at);
        }
    }
}

} // namespace tarvel
