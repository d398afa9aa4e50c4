/*
 * Reads and writes the excluded application list as a JSON file. A load runs on a worker and gives
 * back the entries that read plus, when something did not, a record of what happened to the
 * original. A save sanitises the list again and replaces the file atomically. The two share the
 * blocked reason left by the last load, so a save made before any load is not refused.
 */
#include "data/exclusions/file_excluded_apps_store.h"

#include "base/worker.h"
#include "data/stores/json/json_file_error.h"
#include "data/stores/json/store_file_recovery.h"
#include "data/stores/json/write_json_atomic.h"

namespace tarvel {

namespace {

// Used for the saved file and for the text handed over with an unreadable original, so both have
// the same shape and sanitising.
Json documentOf(const QStringList& entries, PerAppExclusion mode) {
    Json packages = Json::array();
    for (const QString& entry : sanitizeExcludedApps(entries, mode)) {
        packages.push_back(entry.toStdString());
    }
    return {{"version", 1}, {"packages", std::move(packages)}};
}

struct Loaded {
    QStringList entries;
    std::optional<store_file_recovery::Kept> kept;
};

Loaded loadBlocking(const QString& path, PerAppExclusion mode) {
    const auto contents = store_file_recovery::read(path);
    Loaded out;
    QString why = contents.problem;
    // No problem and no document falls through: the list is empty and nothing is kept aside.
    if (why.isEmpty() && contents.document) {
        const Json& document = *contents.document;
        const auto packages = document.is_object() ? document.find("packages") : document.end();
        // The order matters: the iterator is dereferenced only after it is known not to be the
        // end.
        if (!document.is_object() || packages == document.end() || !packages->is_array()) {
            why = QStringLiteral("not an application list");
        } else {
            QStringList entries;
            int skipped = 0;
            for (const Json& element : *packages) {
                if (element.is_string()) {
                    entries.append(QString::fromStdString(element.get<std::string>()));
                } else {
                    ++skipped;
                }
            }
            out.entries = sanitizeExcludedApps(entries, mode);
            // With packages ["a", 5, "b"] the two texts go on to sanitising and the reason reads
            // "1 of 3 entries do not read".
            if (skipped > 0) {
                why = QString::number(skipped) + QStringLiteral(" of ") + QString::number(packages->size()) +
                      QStringLiteral(" entries do not read");
            }
        }
    }
    if (!why.isEmpty()) {
        out.kept = store_file_recovery::keepAside(path, contents, why, toJsonText(documentOf(out.entries, mode)));
    }
    return out;
}

} // namespace

FileExcludedAppsStore::FileExcludedAppsStore(QString supportDir, PerAppExclusion mode, Log log)
    : m_supportDir(std::move(supportDir)), m_mode(mode), m_log(std::move(log)) {}

QString FileExcludedAppsStore::entriesPath() const { return m_supportDir + QStringLiteral("/excluded_apps.json"); }

QCoro::Task<QStringList> FileExcludedAppsStore::load() {
    // Path and mode are copied, so the worker never touches the store itself.
    auto work = [path = entriesPath(), mode = m_mode] { return loadBlocking(path, mode); };
    auto task = runOnWorker(std::move(work));
    Loaded loaded = co_await task;
    // Set anew on each load, so a later load that reads well lifts the block.
    m_blocked = loaded.kept ? loaded.kept->blocked : std::nullopt;
    if (loaded.kept && m_log) {
        m_log(loaded.kept->logLine);
    }
    co_return std::move(loaded.entries);
}

QCoro::Task<void> FileExcludedAppsStore::save(QStringList entries) {
    if (m_blocked) {
        throw JsonFileError(m_blocked->toStdString());
    }
    auto writing = writeJsonAtomic(entriesPath(), toJsonText(documentOf(entries, m_mode)));
    co_await writing;
}

} // namespace tarvel
