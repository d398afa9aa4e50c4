/*
 * Holds the list in memory only, sanitising on save; a load hands out a copy.
 */
#include "data/exclusions/memory_excluded_apps_store.h"

namespace tarvel {

QCoro::Task<QStringList> MemoryExcludedAppsStore::load() {
    QStringList copy = m_entries;
    co_return copy;
}

QCoro::Task<void> MemoryExcludedAppsStore::save(QStringList entries) {
    m_entries = sanitizeExcludedApps(entries, mode());
    co_return;
}

} // namespace tarvel
