/*
 * Keeps the bypass rules as one JSON document. Loading hands a path to a worker job, which does
 * the file reading and parsing and returns the finished list; saving builds the complete document
 * in memory and passes its text to the atomic writer.
 */
#include "data/file_bypass_store.h"

#include "base/worker.h"
#include "data/json_files.h"
#include "data/write_json_atomic.h"

namespace tarvel {

namespace {

QList<BypassRule> loadBlocking(const QString& path) {
    auto document = json_files::readLenient(path);
    if (!document || !document->is_object()) {
        return {};
    }
    auto rules = document->find("rules");
    if (rules == document->end() || !rules->is_array()) {
        return {};
    }
    QList<BypassRule> out;
    // An element can be refused in two ways: an empty result from fromJson skips that element
    // alone, while a BypassRecordError also discards the rules gathered so far, so two good
    // records followed by one that throws load as none.
    try {
        for (const Json& element : *rules) {
            if (auto rule = BypassRule::fromJson(element)) {
                out.append(*rule);
            }
        }
    } catch (const BypassRecordError&) {
        // A record that cannot be read at all makes the file unusable as a whole.
        return {};
    }
    return out;
}

} // namespace

FileBypassStore::FileBypassStore(QString supportDir) : m_supportDir(std::move(supportDir)) {}

QString FileBypassStore::rulesPath() const { return m_supportDir + QStringLiteral("/bypass_rules.json"); }

QCoro::Task<QList<BypassRule>> FileBypassStore::load() {
    // The job captures a copy of the path and not the store, so it reads no member from the
    // worker.
    auto work = [path = rulesPath()] { return loadBlocking(path); };
    auto task = runOnWorker(std::move(work));
    QList<BypassRule> rules = co_await task;
    co_return rules;
}

QCoro::Task<void> FileBypassStore::save(QList<BypassRule> rules) {
    Json list = Json::array();
    for (const auto& rule : rules) {
        list.push_back(rule.toJson());
    }
    Json document = {{"version", 1}, {"rules", std::move(list)}};
    auto writing = writeJsonAtomic(rulesPath(), toJsonText(document));
    co_await writing;
}

} // namespace tarvel
