/*
 * Builds the lines of the excluded-apps list from one snapshot of the page's inputs. Applications
 * are first filtered, then split by the frozen picked set, then turned into entries with headings
 * in between. The live excluded list decides the check marks and the heading's count but not the
 * section, so a row stays where it is while its box is toggled.
 */
#include "ui/routes/excluded_apps/excluded_apps_entries.h"

#include "i18n/app_localizations.h"

namespace tarvel {

std::pair<QList<InstalledApp>, QList<InstalledApp>> splitPickedApps(const QList<InstalledApp>& apps,
                                                                    const QSet<QString>& picked) {
    std::pair<QList<InstalledApp>, QList<InstalledApp>> parts;
    for (const InstalledApp& app : apps) {
        (picked.contains(app.package) ? parts.first : parts.second).append(app);
    }
    return parts;
}

QList<ExcludedAppsEntry> excludedAppsEntries(const ExcludedAppsInputs& inputs, const AppLocalizations& texts) {
    QList<ExcludedAppsEntry> entries;
    if (!inputs.apps) {
        return entries;
    }
    const QList<InstalledApp>& apps = *inputs.apps;
    // Ambiguity is judged over all applications, not the filtered ones, so a search does not make
    // identifiers appear and vanish.
    const QSet<QString> ambiguous = ambiguousAppLabels(apps);
    const QSet<QString> excluded(inputs.excluded.begin(), inputs.excluded.end());
    const QString query = inputs.search.trimmed().toLower();

    QList<InstalledApp> kept;
    for (const InstalledApp& app : apps) {
        // An excluded system application is listed even with system ones hidden, so it can still
        // be unchecked.
        const bool listed = !app.system || inputs.showSystem || excluded.contains(app.package);
        const bool matches = query.isEmpty() || app.label.toLower().contains(query) ||
                             app.package.toLower().contains(query);
        if (listed && matches) {
            kept << app;
        }
    }
    const auto [picked, others] = splitPickedApps(kept, inputs.picked);

    auto row = [&](const InstalledApp& app) {
        ExcludedAppsEntry entry;
        entry.app = app;
        entry.ambiguous = ambiguous.contains(app.label.toLower());
        entry.checked = excluded.contains(app.package);
        return entry;
    };
    auto heading = [](QString text, bool emphasised) {
        ExcludedAppsEntry entry;
        entry.heading = true;
        entry.text = std::move(text);
        entry.emphasised = emphasised;
        return entry;
    };
    if (!picked.isEmpty()) {
        // The count can differ from the rows below: with two applications picked and one of them
        // since unchecked, the heading says 1 above two rows.
        entries << heading(texts.excludedAppsPickedHeading(inputs.excluded.size()), true);
        for (const InstalledApp& app : picked) {
            entries << row(app);
        }
        entries << heading(texts.excludedAppsOthersHeading(), false);
    }
    for (const InstalledApp& app : others) {
        entries << row(app);
    }
    return entries;
}

} // namespace tarvel
