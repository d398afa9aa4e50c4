/*
 * Keeps the subscription list as a JSON array in a main file with a backup beside it. Loading
 * tries the main file, then the backup, and repairs the former from the latter's text; saving
 * turns the whole list into text and replaces the main file. The file work runs on a document
 * worker, with the paths copied into the job so that it doesn't touch the store object.
 */
#include "data/subscriptions/secure_profile_store.h"

#include "base/worker.h"
#include "data/stores/json/data_folder_writes.h"
#include "data/stores/json/json_files.h"
#include "data/subscriptions/profiles_unreadable.h"
#include "data/stores/json/write_json_atomic.h"
#include "subscription/subscription_format_error.h"

#include <QFileInfo>

namespace tarvel {

namespace {

/// The parsed main file, else the backup's list after writing its text back over the main file.
QList<SubscriptionProfile> loadBlocking(const QString& main, const QString& backup) {
    const bool haveBackup = QFileInfo::exists(backup);
    // No file at all means an empty list, not an error; a missing main file beside an existing
    // backup goes on to the recovery.
    if (!QFileInfo::exists(main) && !haveBackup) {
        return {};
    }
    try {
        auto text = json_files::readUtf8(main);
        if (!text) {
            // Thrown for the catch below, so a missing main file and a malformed one take the same
            // way to the backup.
            throw SubscriptionFormatError("subscriptions: missing");
        }
        return SecureProfileStore::parseProfiles(*text);
    } catch (const std::exception&) {
        if (!haveBackup) {
            throw ProfilesUnreadable(main);
        }
    }
    try {
        auto text = json_files::readUtf8(backup);
        if (!text) {
            throw ProfilesUnreadable(main);
        }
        auto profiles = SecureProfileStore::parseProfiles(*text);
        // No backup is passed here: otherwise the unreadable main file would first be copied over
        // the backup that the list has just come from.
        writeJsonAtomicBlocking(main, *text, std::nullopt, JsonFileAccess::ownerOnly);
        return profiles;
    } catch (const std::exception&) {
        // A failed write-back ends here as well, even though the backup's list was parsed.
        throw ProfilesUnreadable(main);
    }
}

} // namespace

SecureProfileStore::SecureProfileStore(QString supportDir) : m_supportDir(std::move(supportDir)) {}

QString SecureProfileStore::profilesPath() const { return m_supportDir + QStringLiteral("/subscriptions.json"); }

QString SecureProfileStore::backupPath() const { return m_supportDir + QStringLiteral("/subscriptions.bak.json"); }

// One bad record rejects the whole text, so `loadBlocking` turns to the backup instead of
// returning a shortened list.
QList<SubscriptionProfile> SecureProfileStore::parseProfiles(const std::string& text) {
    auto document = json_files::decode(text);
    if (!document || !document->is_array()) {
        throw SubscriptionFormatError("subscriptions: not a list");
    }
    QList<SubscriptionProfile> profiles;
    profiles.reserve(static_cast<qsizetype>(document->size()));
    for (Json& record : *document) {
        if (!record.is_object()) {
            throw SubscriptionFormatError("subscriptions: a record is not an object");
        }
        auto id = record.find("id");
        if (id == record.end() || !id->is_string()) {
            throw SubscriptionFormatError("subscriptions: \"id\" must be text");
        }
        auto url = record.find("url");
        if (url == record.end() || url->is_null()) {
            // A missing or null address becomes an empty string before `fromJson` reads the
            // record.
            record["url"] = "";
        } else if (!url->is_string()) {
            throw SubscriptionFormatError("subscriptions: \"url\" must be text or null");
        }
        profiles.append(SubscriptionProfile::fromJson(record));
    }
    return profiles;
}

QCoro::Task<QList<SubscriptionProfile>> SecureProfileStore::load() {
    auto work = [main = profilesPath(), backup = backupPath()] { return loadBlocking(main, backup); };
    auto task = runOnDocumentWorker(std::move(work));
    QList<SubscriptionProfile> profiles = co_await task;
    co_return profiles;
}

QCoro::Task<void> SecureProfileStore::save(QList<SubscriptionProfile> profiles) {
    auto admitting = DataFolderWrites::instance().admit(profilesPath());
    DataFolderWrites::Admission admission = co_await admitting;
    // Without admission the save completes normally and writes nothing, so completion alone
    // doesn't prove that the list is on disk.
    if (!admission) {
        co_return;
    }
    auto work = [main = profilesPath(), backup = backupPath(), profiles = std::move(profiles)] {
        Json list = Json::array();
        for (const auto& profile : profiles) {
            list.push_back(profile.toJson());
        }
        // Passing the backup copies the previous main file there first, so it holds the list from
        // one save earlier.
        writeJsonAtomicBlocking(main, toJsonText(list), backup, JsonFileAccess::ownerOnly);
    };
    auto task = runOnDocumentWorker(std::move(work));
    co_await task;
}

} // namespace tarvel
