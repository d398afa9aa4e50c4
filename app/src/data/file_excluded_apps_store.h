#pragma once

#include "data/excluded_apps_store.h"

#include <QString>

namespace tarvel {

/// The excluded applications in "excluded_apps.json" ({"version": 1, "packages": [...]}),
/// sanitised for the host's mode on every load and save. A file that cannot be read or has the
/// wrong shape reads as no entries.
class FileExcludedAppsStore final : public ExcludedAppsStore {
public:
    FileExcludedAppsStore(QString supportDir, PerAppExclusion mode);

    [[nodiscard]] QString entriesPath() const;
    [[nodiscard]] PerAppExclusion mode() const { return m_mode; }

    QCoro::Task<QStringList> load() override;
    QCoro::Task<void> save(QStringList entries) override;

private:
    QString m_supportDir;
    PerAppExclusion m_mode;
};

} // namespace tarvel
