#pragma once

#include "platform/installed_apps.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <utility>

namespace tarvel {

class AppLocalizations;

/// The applications whose identifier is in `picked`, and the rest, each in input order.
[[nodiscard]] std::pair<QList<InstalledApp>, QList<InstalledApp>> splitPickedApps(const QList<InstalledApp>& apps,
                                                                                const QSet<QString>& picked);

/// One line of the excluded-apps list: a heading or an application.
struct ExcludedAppsEntry {
    bool heading = false;
    /// A heading's text.
    QString text;
    /// The picked heading (primary colour); the other is muted.
    bool emphasised = false;
    InstalledApp app;
    /// Two applications share the label but for case: the identifier is shown under it.
    bool ambiguous = false;
    /// In the live excluded list.
    bool checked = false;

    bool operator==(const ExcludedAppsEntry& other) const {
        return heading == other.heading && text == other.text && emphasised == other.emphasised &&
               app.package == other.app.package && app.label == other.app.label && app.system == other.app.system &&
               ambiguous == other.ambiguous && checked == other.checked;
    }
};

/// What the list shows for one build of the page.
struct ExcludedAppsInputs {
    const QList<InstalledApp>* apps = nullptr;
    /// The live excluded list (empty while it loads).
    QStringList excluded;
    /// The set frozen when the excluded list first loaded (empty before).
    QSet<QString> picked;
    QString search;
    bool showSystem = false;
};

/// The kept applications (system ones only when asked or excluded; matching the query on label or
/// identifier), the picked ones under "Outside the VPN: N" (N the live count) and the others under
/// "Other apps"; without picked ones, the others alone and no heading.
[[nodiscard]] QList<ExcludedAppsEntry> excludedAppsEntries(const ExcludedAppsInputs& inputs,
                                                           const AppLocalizations& texts);

} // namespace tarvel
