#pragma once

#include "data/exclusions/excluded_apps_store.h"

namespace tarvel {

/// The store of a host without per-application exclusion: mode `none`, so it keeps nothing.
class MemoryExcludedAppsStore final : public ExcludedAppsStore {
public:
    [[nodiscard]] PerAppExclusion mode() const { return PerAppExclusion::none; }

    QCoro::Task<QStringList> load() override;
    QCoro::Task<void> save(QStringList entries) override;

private:
    QStringList m_entries;
};

} // namespace tarvel
