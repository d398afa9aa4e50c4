/*
 * Keeps the excluded applications as one JSON document, passing the list through the same
 * sanitiser in both directions with the mode fixed at construction. Loading does its file work in
 * a worker job, while saving builds the document in memory before handing it to the atomic writer.
 */
#include "data/file_excluded_apps_store.h"

#include "base/worker.h"
#include "data/json_files.h"
#include "data/write_json_atomic.h"

namespace tarvel {

namespace {

QStringList loadBlocking(const QString& path, PerAppExclusion mode) {
    auto document = json_files::readLenient(path);
    if (!document || !document->is_object()) {
        return {};
    }
    auto packages = document->find("packages");
    if (packages == document->end() || !packages->is_array()) {
        return {};
    }
    QStringList entries;
    // Elements of another type are dropped one by one and do not spoil the rest: "a", 5, "b"
    // passes "a" and "b" on to the sanitiser.
    for (const Json& element : *packages) {
        if (element.is_string()) {
            entries.append(QString::fromStdString(element.get<std::string>()));
        }
    }
    return sanitizeExcludedApps(entries, mode);
}

} // namespace

FileExcludedAppsStore::FileExcludedAppsStore(QString supportDir, PerAppExclusion mode)
    : m_supportDir(std::move(supportDir)), m_mode(mode) {}

QString FileExcludedAppsStore::entriesPath() const { return m_supportDir + QStringLiteral("/excluded_apps.json"); }

QCoro::Task<QStringList> FileExcludedAppsStore::load() {
    // Path and mode are copied into the job, so it does not touch the store while it runs.
    auto work = [path = entriesPath(), mode = m_mode] { return loadBlocking(path, mode); };
    auto task = runOnWorker(std::move(work));
    QStringList entries = co_await task;
    co_return entries;
}

QCoro::Task<void> FileExcludedAppsStore::save(QStringList entries) {
    Json packages = Json::array();
    for (const QString& entry : sanitizeExcludedApps(entries, m_mode)) {
        packages.push_back(entry.toStdString());
    }
    Json document = {{"version", 1}, {"packages", std::move(packages)}};
    auto writing = writeJsonAtomic(entriesPath(), toJsonText(document));
    co_await writing;
}

} // namespace tarvel
