#pragma once

#include "mode/per_app_exclusion.h"

#include <QStringList>
#include <qcoro/qcorotask.h>

namespace tarvel {

/// Where the applications kept out of the VPN are stored: process paths (per-application
/// exclusion by rules, as on macOS) or package identifiers, always sanitised for the host's mode.
class ExcludedAppsStore {
public:
    virtual ~ExcludedAppsStore() = default;
    virtual QCoro::Task<QStringList> load() = 0;
    /// Replaces the whole stored list.
    virtual QCoro::Task<void> save(QStringList entries) = 0;
};

/// The entries that `mode` can use: none without per-application exclusion; otherwise trimmed,
/// kept only when they are absolute paths without a line feed or comma (`rules`) or package
/// identifiers of two or more dot-separated parts (`appPackages`), without repeats, sorted.
[[nodiscard]] QStringList sanitizeExcludedApps(const QStringList& entries, PerAppExclusion mode);

} // namespace tarvel
