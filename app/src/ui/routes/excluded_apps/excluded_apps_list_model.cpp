/*
 * Serves the excluded-apps entries to the view by role and gives each line the key under which the
 * base model recognises it in the next list.
 */
#include "ui/routes/excluded_apps/excluded_apps_list_model.h"

namespace tarvel {

// A heading carries a default application, so the identifier and label roles mean something only
// when the heading role is false.
QVariant ExcludedAppsListModel::roleData(int index, int role) const {
    const ExcludedAppsEntry& entry = rows().at(index).entry;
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

void ExcludedAppsListModel::setEntries(const QList<ExcludedAppsEntry>& entries) {
    QList<ExcludedAppsRow> next;
    next.reserve(entries.size());
    // The prefixes keep an application's identifier from matching a heading's key.
    for (const ExcludedAppsEntry& entry : entries) {
        // A heading is known by which one it is: its text carries a count that changes.
        QString key = entry.heading ? (entry.emphasised ? QStringLiteral("heading:picked") : QStringLiteral("heading:others"))
                                    : QStringLiteral("app:") + entry.app.package;
        next.append({std::move(key), entry});
    }
    setRows(std::move(next));
}

} // namespace tarvel
