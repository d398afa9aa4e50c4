/*
 * Reads and writes the bypass rules as one versioned JSON document. Loading parses on a worker and
 * returns the readable rules together with a record of any trouble. Back in the coroutine, load()
 * stores whether saving is blocked and logs the trouble. save() consults that result, so the
 * outcome of the latest load decides whether the file may be replaced.
 */
#include "data/exclusions/file_bypass_store.h"

#include "base/worker.h"
#include "data/stores/json/json_file_error.h"
#include "data/stores/json/store_file_recovery.h"
#include "data/stores/json/write_json_atomic.h"

namespace tarvel {

namespace {

Json documentOf(const QList<BypassRule>& rules) {
    Json list = Json::array();
    for (const auto& rule : rules) {
        list.push_back(rule.toJson());
    }
    return {{"version", 1}, {"rules", std::move(list)}};
}

struct Loaded {
    QList<BypassRule> rules;
    std::optional<store_file_recovery::Kept> kept;
};

Loaded loadBlocking(const QString& path) {
    const auto contents = store_file_recovery::read(path);
    Loaded out;
    QString why = contents.problem;
    // With neither a problem nor a document, the result is an empty list and nothing is kept
    // aside.
    if (why.isEmpty() && contents.document) {
        const Json& document = *contents.document;
        // A document that is not an object gets the end iterator, and the test below stops before
        // dereferencing it.
        const auto rules = document.is_object() ? document.find("rules") : document.end();
        if (!document.is_object() || rules == document.end() || !rules->is_array()) {
            why = QStringLiteral("not a rule list");
        } else {
            int skipped = 0;
            for (const Json& element : *rules) {
                std::optional<BypassRule> rule;
                try {
                    rule = BypassRule::fromJson(element);
                } catch (const BypassRecordError&) {
                }
                if (rule) {
                    out.rules.append(*rule);
                } else {
                    ++skipped;
                }
            }
            // With five elements of which two fail, three rules are returned and the reason reads
            // "2 of 5 rules do not read".
            if (skipped > 0) {
                why = QString::number(skipped) + QStringLiteral(" of ") + QString::number(rules->size()) +
                      QStringLiteral(" rules do not read");
            }
        }
    }
    if (!why.isEmpty()) {
        // Also passes a document rebuilt from the rules that did read, which is an empty list when
        // the shape was wrong.
        out.kept = store_file_recovery::keepAside(path, contents, why, toJsonText(documentOf(out.rules)));
    }
    return out;
}

} // namespace

FileBypassStore::FileBypassStore(QString supportDir, Log log)
    : m_supportDir(std::move(supportDir)), m_log(std::move(log)) {}

QString FileBypassStore::rulesPath() const { return m_supportDir + QStringLiteral("/bypass_rules.json"); }

QCoro::Task<QList<BypassRule>> FileBypassStore::load() {
    auto work = [path = rulesPath()] { return loadBlocking(path); };
    auto task = runOnWorker(std::move(work));
    Loaded loaded = co_await task;
    // Assigned on each load, so a later load without trouble lifts an earlier block.
    m_blocked = loaded.kept ? loaded.kept->blocked : std::nullopt;
    if (loaded.kept && m_log) {
        m_log(loaded.kept->logLine);
    }
    co_return std::move(loaded.rules);
}

QCoro::Task<void> FileBypassStore::save(QList<BypassRule> rules) {
    // The exception is stored in the task and reaches the caller when it awaits the save.
    if (m_blocked) {
        throw JsonFileError(m_blocked->toStdString());
    }
    auto writing = writeJsonAtomic(rulesPath(), toJsonText(documentOf(rules)));
    co_await writing;
}

} // namespace tarvel
