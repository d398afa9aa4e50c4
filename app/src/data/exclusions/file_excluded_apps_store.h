#pragma once

#include "data/exclusions/excluded_apps_store.h"

#include <QString>

#include <functional>
#include <optional>

namespace tarvel {

/// The excluded applications in "excluded_apps.json" ({"version": 1, "packages": [...]}),
/// sanitised for the host's mode on every load and save. What does not read is skipped (an
/// element that is not text, or the whole file when its shape is wrong), but the original is first
/// kept aside as "excluded_apps.json.unreadable-<UTC time>" and `log` told, so the next save never
/// writes over entries it did not read. A file that cannot be kept aside is not written over.
class FileExcludedAppsStore final : public ExcludedAppsStore {
public:
    using Log = std::function<void(const QString& line)>;

    FileExcludedAppsStore(QString supportDir, PerAppExclusion mode, Log log = {});

    [[nodiscard]] QString entriesPath() const;
    [[nodiscard]] PerAppExclusion mode() const { return m_mode; }

    QCoro::Task<QStringList> load() override;
    /// Throws JsonFileError while the last load found a file it could neither read nor keep aside.
    QCoro::Task<void> save(QStringList entries) override;

private:
    QString m_supportDir;
    PerAppExclusion m_mode;
    Log m_log;
    std::optional<QString> m_blocked;
};

} // namespace tarvel
