/*
 * Checks the JSON files that keep subscriptions, bypass rules and excluded applications, and the
 * queue that runs exclusion changes one at a time. File tests give a store a folder of its own,
 * save through it or plant raw bytes, and then look at both the loaded value and what is left on
 * disk. The stores treat damage differently: the profile store turns to its backup and throws if
 * that fails too, while the exclusion stores keep what they can read, set the original aside and
 * report one line. The last tests use no files and check the order of changes and how a failure is
 * reported.
 */
#include "data/exclusions/exclusion_save_exception.h"
#include "data/exclusions/file_bypass_store.h"
#include "data/stores/json/json_file_error.h"
#include "data/exclusions/file_excluded_apps_store.h"
#include "data/exclusions/memory_excluded_apps_store.h"
#include "data/subscriptions/profiles_unreadable.h"
#include "data/subscriptions/secure_profile_store.h"
#include "data/exclusions/serialized_exclusion_mutations.h"

#include "app_test_support/profile_builder.h"
#include "app_test_support/store_test_files.h"
#include "base/detached.h"
#include "test_support/async.h"
#include "test_support/gate.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace tarvel {
namespace {

using test::StoreFolder;

const QString kProfiles = QStringLiteral("subscriptions.json");
const QString kProfilesBackup = QStringLiteral("subscriptions.bak.json");

// The same id always builds an equal profile, so tests make the expected value afresh: "7" gives
// the name "Sub 7" and a URL ending in "/7".
SubscriptionProfile profile(const char* id) {
    return test::ProfileBuilder(QString::fromLatin1(id))
        .name(QStringLiteral("Sub ") + QString::fromLatin1(id))
        .url(QStringLiteral("https://sub.example.com/s/") + QString::fromLatin1(id))
        .yaml(QStringLiteral("proxies:\n  - {name: a, type: ss}\n"));
}

// Produces the text the store is expected to write, compact and without indentation. Files are
// compared with it byte for byte, so a change of formatting in the store would show up as a
// failure.
QByteArray listText(const QList<SubscriptionProfile>& profiles) {
    Json list = Json::array();
    for (const auto& p : profiles) {
        list.push_back(p.toJson());
    }
    return QByteArray::fromStdString(list.dump());
}

// Loading from an empty folder gives an empty list, not an error. It takes two saves to see the
// backup: the first has no earlier list to keep, and after the second the backup holds profile 1
// alone.
TEST(SecureProfileStore, SavesTheListOwnerOnlyWithTheOldListAsBackup) {
    StoreFolder dir;
    SecureProfileStore store(dir.path());
    EXPECT_TRUE(test::await(store.load()).isEmpty());
    test::await(store.save({profile("1")}));
    test::await(store.save({profile("1"), profile("2")}));
    EXPECT_EQ(test::await(store.load()), (QList<SubscriptionProfile>{profile("1"), profile("2")}));
    EXPECT_EQ(dir.read(kProfilesBackup), listText({profile("1")}));
    // Only the owner may read or write. The backup needs the same mode as the main file, since it
    // holds the same kind of records.
    EXPECT_EQ(dir.mode(kProfiles), 0600u);
    EXPECT_EQ(dir.mode(kProfilesBackup), 0600u);
}

TEST(SecureProfileStore, AnUnreadableMainFileIsRestoredFromTheBackup) {
    // Three ways for the main file to fail: it is missing, its JSON is cut short, or the JSON is
    // valid but is an object where a list is needed.
    for (const std::optional<QByteArray>& main : {std::optional<QByteArray>(), std::optional<QByteArray>("{\"not\":"),
                                                  std::optional<QByteArray>("{}")}) {
        StoreFolder dir;
        if (main) {
            dir.write(kProfiles, *main);
        }
        dir.write(kProfilesBackup, listText({profile("7")}));
        SecureProfileStore store(dir.path());
        EXPECT_EQ(test::await(store.load()), QList<SubscriptionProfile>{profile("7")});
        // Loading also repairs the folder: the main file is written again from the backup, with
        // the owner-only mode, and does not stay broken until the next save.
        EXPECT_EQ(dir.read(kProfiles), listText({profile("7")}));
        EXPECT_EQ(dir.mode(kProfiles), 0600u);
    }
}

TEST(SecureProfileStore, BothFilesBadIsProfilesUnreadable) {
    StoreFolder dir;
    // Valid JSON, but the record has no id, so the main file is as unusable as the backup, which
    // is not JSON at all.
    dir.write(kProfiles, "[{\"url\":\"https://x\"}]");
    dir.write(kProfilesBackup, "nope");
    SecureProfileStore store(dir.path());
    try {
        test::await(store.load());
        FAIL() << "no failure";
    } catch (const ProfilesUnreadable& e) {
        // The error names the main file even though the backup failed as well.
        EXPECT_EQ(e.path(), dir.file(kProfiles));
        EXPECT_EQ(std::string(e.what()), "ProfilesUnreadable(" + dir.file(kProfiles).toStdString() + ")");
    }
    // A bad main file with no backup at all is unreadable too, and is left as it was.
    dir.write(kProfilesBackup, "");
    QFile::remove(dir.file(kProfilesBackup));
    EXPECT_THROW(test::await(store.load()), ProfilesUnreadable);
    EXPECT_EQ(dir.read(kProfiles), "[{\"url\":\"https://x\"}]");
}

TEST(SecureProfileStore, RecordRules) {
    // A url that is null or absent is tolerated and read as empty text, and the record still
    // counts.
    Json nullUrl = profile("1").toJson();
    nullUrl["url"] = nullptr;
    Json noUrl = profile("2").toJson();
    noUrl.erase("url");
    const auto parsed = SecureProfileStore::parseProfiles(Json::array({nullUrl, noUrl}).dump());
    ASSERT_EQ(parsed.size(), 2);
    EXPECT_EQ(parsed[0].url, "");
    EXPECT_EQ(parsed[1].url, "");

    // An id must be present and be text, and a url that is there must be text or null. The first
    // list below also holds a good profile, which shows that one bad record fails the whole list
    // instead of being skipped.
    Json noId = profile("3").toJson();
    noId.erase("id");
    Json numericId = profile("4").toJson();
    numericId["id"] = 4;
    Json numericUrl = profile("5").toJson();
    numericUrl["url"] = 5;
    for (const Json& bad : {Json::array({profile("1").toJson(), noId}), Json::array({numericId}),
                            Json::array({numericUrl}), Json::array({7}), Json{{"id", "1"}}}) {
        // The expected type is just std::exception because the bad inputs break different rules;
        // the dump tells which one was wrongly accepted.
        EXPECT_THROW(SecureProfileStore::parseProfiles(bad.dump()), std::exception) << bad.dump();
    }
}

/// The names in `dir` that hold a file set aside from `store`.
QStringList setAside(const StoreFolder& dir, const QString& store) {
    return QDir(dir.path()).entryList({store + QStringLiteral(".unreadable-*")}, QDir::Files);
}

// One bad element costs only itself, while a file whose overall shape or encoding is wrong yields
// no rules. Either way the original is kept, because the next save would otherwise lose what could
// not be read.
TEST(FileBypassStore, KeepsEveryRuleThatReadsAndSetsTheOriginalAsideWhenAnythingDoesNot) {
    const Json valid = {{"kind", "domainSuffix"}, {"value", "example.com"}, {"enabled", true}};
    struct Case {
        const char* name;
        // No value means that no file is written before loading. That case must end with no rules,
        // nothing set aside and no line.
        std::optional<QByteArray> file;
        int rules;
        bool setAside;
    };
    // The kind "DOMAIN-SUFFIX" is not taken for "domainSuffix", so that rule is dropped and the
    // valid one beside it stays; the file also has no version, which does not stop the load. In
    // the last case a single bad byte inside one value makes the whole file unreadable, not just
    // that rule.
    const std::vector<Case> cases = {
        {"missing", std::nullopt, 0, false},
        {"all rules read", QByteArray::fromStdString(Json{{"version", 1}, {"rules", {valid}}}.dump()), 1, false},
        {"a number and a rule", QByteArray::fromStdString(Json{{"version", 1}, {"rules", {7, valid}}}.dump()), 1, true},
        {"unknown kind skipped", QByteArray::fromStdString(Json{{"rules", {{{"kind", "DOMAIN-SUFFIX"}, {"value", "x"}}, valid}}}.dump()), 1, true},
        {"a kind that is not text", QByteArray::fromStdString(Json{{"rules", {{{"kind", 3}}, valid}}}.dump()), 1, true},
        {"rules not a list", R"({"version":1,"rules":{}})", 0, true},
        {"not an object", R"([{"kind":"domainExact","value":"a.b"}])", 0, true},
        {"broken", R"({"rules":[)", 0, true},
        {"not UTF-8", "{\"rules\":[{\"kind\":\"domainSuffix\",\"value\":\"\xff\"}]}", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFolder dir;
        if (c.file) {
            dir.write("bypass_rules.json", *c.file);
        }
        QStringList lines;
        // The store reports through this callback, so the test can count the lines as well as read
        // them.
        FileBypassStore store(dir.path(), [&lines](const QString& line) { lines << line; });
        const auto rules = test::await(store.load());
        ASSERT_EQ(rules.size(), c.rules);
        // Where one rule survives it has to be the valid one, not a half-read neighbour.
        if (!rules.isEmpty()) {
            EXPECT_EQ(rules.front().value, "example.com");
        }
        const QStringList aside = setAside(dir, QStringLiteral("bypass_rules.json"));
        if (!c.setAside) {
            EXPECT_TRUE(aside.isEmpty());
            EXPECT_TRUE(lines.isEmpty());
            continue;
        }
        // The original, byte for byte, under a name that says why and when; one line says where.
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^bypass_rules\\.json\\.unreadable-\\d{8}T\\d{6}Z$"))
                        .match(aside[0]).hasMatch()) << aside[0].toStdString();
        EXPECT_EQ(dir.read(aside[0]), *c.file);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("bypass_rules.json did not read in full ("))) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral("the original was set aside as ") + aside[0]));
        // The next change starts from what did read; nothing is set aside twice.
        test::await(store.save(rules + QList<BypassRule>{{BypassKind::domainExact, "new.example", true, {}}}));
        // For "a number and a rule" one rule was read, so two come back; for "broken" there were
        // none, so one does. The save wrote a good file, and therefore this second load adds
        // neither a file set aside nor a line.
        EXPECT_EQ(test::await(store.load()).size(), c.rules + 1);
        EXPECT_EQ(setAside(dir, QStringLiteral("bypass_rules.json")).size(), 1);
        EXPECT_EQ(lines.size(), 1);
    }
}

TEST(FileBypassStore, AFileThatCannotBeReadIsNotWrittenOver) {
    StoreFolder dir;
    // A folder under the file's name cannot be read as a file, whatever rights the test runs with.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("bypass_rules.json")));
    QStringList lines;
    FileBypassStore store(dir.path(), [&lines](const QString& line) { lines << line; });
    EXPECT_TRUE(test::await(store.load()).isEmpty());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("bypass_rules.json could not be read ("))) << lines[0].toStdString();
    // Unlike a damaged file, this one was not moved out of the way, so a save has to fail instead
    // of replacing something whose content was never seen.
    EXPECT_THROW(test::await(store.save({{BypassKind::domainExact, "new.example", true, {}}})), JsonFileError);
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("bypass_rules.json"))).isDir());
}

TEST(FileBypassStore, SavesVersionOneWithTheRulesInOrder) {
    StoreFolder dir;
    FileBypassStore store(dir.path());
    BypassRule a{BypassKind::domainSuffix, "example.com", true, std::nullopt};
    // Switched off and with a text in the last field, where the first rule is enabled and has none
    // there, so both forms have to survive the round trip.
    BypassRule b{BypassKind::ipCidr, "10.0.0.0/8", false, QStringLiteral("office")};
    test::await(store.save({a, b}));
    // Compares parsed JSON, so spacing does not matter, but the order of the rules does.
    EXPECT_EQ(*dir.readJson("bypass_rules.json"), (Json{{"version", 1}, {"rules", {a.toJson(), b.toJson()}}}));
    EXPECT_EQ(test::await(store.load()), (QList<BypassRule>{a, b}));
}

// For rules an entry must be an absolute path, from the root or from a drive letter, without a
// comma or line break. For packages it must be a dotted name: "single" has no dot and "9lives.app"
// starts with a digit, so both go. Results are trimmed, sorted and free of repeats, which is why
// Books comes before Safari and Safari appears once.
TEST(ExcludedApps, SanitisedForTheHostsMode) {
    const QStringList entries = {"/Applications/Safari.app", "  /Applications/Safari.app  ", "Applications/Mail.app",
                                 "/Applications/A,B.app",    "/Applications/Line\nBreak.app", "C:\\Games\\x.exe",
                                 "com.example.app",          "single",                         "/Applications/Books.app",
                                 "org.mozilla.firefox",      "9lives.app",                      "com.example.app"};
    EXPECT_EQ(sanitizeExcludedApps(entries, PerAppExclusion::rules),
              (QStringList{"/Applications/Books.app", "/Applications/Safari.app", "C:\\Games\\x.exe"}));
    EXPECT_EQ(sanitizeExcludedApps(entries, PerAppExclusion::appPackages),
              (QStringList{"com.example.app", "org.mozilla.firefox"}));
    EXPECT_TRUE(sanitizeExcludedApps(entries, PerAppExclusion::none).isEmpty());
}

TEST(ExcludedApps, FileStoreDropsBadElementsAndShapesAfterSettingTheOriginalAside) {
    StoreFolder dir;
    QStringList lines;
    FileExcludedAppsStore store(dir.path(), PerAppExclusion::rules, [&lines](const QString& line) { lines << line; });
    EXPECT_TRUE(test::await(store.load()).isEmpty());
    // Entries the host cannot use are cleaned away as on every save; nothing is set aside for them.
    dir.writeJson("excluded_apps.json", {{"version", 1}, {"packages", {"/Applications/Zed.app", "rel/x.app",
                                                                        " /Applications/Arc.app"}}});
    // The relative path is dropped, the space before Arc is trimmed and the result is sorted, so
    // Arc moves ahead of Zed. All three elements are text, so the file still counts as read in
    // full.
    EXPECT_EQ(test::await(store.load()), (QStringList{"/Applications/Arc.app", "/Applications/Zed.app"}));
    EXPECT_TRUE(setAside(dir, QStringLiteral("excluded_apps.json")).isEmpty());
    EXPECT_TRUE(lines.isEmpty());

    // There is no flag for setting aside here, unlike in the bypass cases: every file in this
    // table is damaged, so each must leave exactly one original behind.
    struct Case {
        const char* name;
        QByteArray file;
        QStringList entries;
    };
    // In the first case 3 and null are dropped and the path is kept. In the others nothing can be
    // recovered, not even the path inside the bare list, since the outer object is missing.
    const std::vector<Case> cases = {
        {"elements that are not text", R"({"version":1,"packages":["/Applications/Zed.app",3,null]})", {"/Applications/Zed.app"}},
        {"packages not a list", R"({"packages":"x"})", {}},
        {"not an object", R"(["/Applications/Zed.app"])", {}},
        {"broken", "{", {}},
        {"not UTF-8", "{\"packages\":[\"/Applications/\xff.app\"]}", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, so that the count of files set aside starts at zero.
        StoreFolder one;
        one.write("excluded_apps.json", c.file);
        QStringList said;
        FileExcludedAppsStore apps(one.path(), PerAppExclusion::rules, [&said](const QString& line) { said << line; });
        EXPECT_EQ(test::await(apps.load()), c.entries);
        const QStringList aside = setAside(one, QStringLiteral("excluded_apps.json"));
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(one.read(aside[0]), c.file);
        ASSERT_EQ(said.size(), 1);
        EXPECT_TRUE(said[0].endsWith(QStringLiteral("the original was set aside as ") + aside[0])) << said[0].toStdString();
        test::await(apps.save(c.entries + QStringList{"/Applications/Notes.app"}));
        // The first case goes from one entry to two, the others from none to one.
        EXPECT_EQ(test::await(apps.load()).size(), c.entries.size() + 1);
        EXPECT_EQ(setAside(one, QStringLiteral("excluded_apps.json")).size(), 1);
    }

    // Cleaning also happens on the way to disk: the package name does not suit this mode and the
    // repeat is removed, so three entries become one.
    test::await(store.save({"/Applications/Zed.app", "com.example.app", "/Applications/Zed.app"}));
    EXPECT_EQ(*dir.readJson("excluded_apps.json"), (Json{{"version", 1}, {"packages", {"/Applications/Zed.app"}}}));

    // Reads the file just saved, but in the other mode. A path is not a package name, so nothing
    // is left.
    FileExcludedAppsStore packages(dir.path(), PerAppExclusion::appPackages);
    EXPECT_TRUE(test::await(packages.load()).isEmpty());

    // Built without a mode, the memory store gives back nothing even right after a save.
    MemoryExcludedAppsStore memory;
    test::await(memory.save({"/Applications/Zed.app"}));
    EXPECT_TRUE(test::await(memory.load()).isEmpty());
}

TEST(SerializedExclusionMutations, ChangesRunInOrderAndAFailedOneDoesNotStopTheNext) {
    SerializedExclusionMutations mutations;
    test::Gate gate;
    // Closed before any change starts, or the first one would run straight through and the queue
    // would never be seen waiting.
    gate.close();
    std::vector<std::string> log;
    std::vector<std::string> outcomes;
    // The first change waits at the gate, so the later ones queue behind it.
    auto change = [&](std::string name, bool fails, bool holds) {
        // The name and flags are captured by value because a queued change runs after this call
        // has returned. The log and the gate are references to the test's locals, which live until
        // all three changes are done.
        return mutations.run([&log, &gate, name, fails, holds] {
            return persistExclusionChange([&log, &gate, name, fails, holds]() -> QCoro::Task<void> {
                log.push_back(name + " start");
                if (holds) {
                    co_await gate.pass();
                }
                // Logged before the throw, so a change that fails still leaves both of its lines
                // and the order can be checked for it too.
                log.push_back(name + " end");
                if (fails) {
                    throw std::runtime_error("disk full");
                }
            });
        });
    };
    // Turns each result into text in order of completion. The coroutine reaches outcomes through
    // this lambda object, so the object must live until the last task ends; the wait for three
    // outcomes below sees to that.
    auto record = [&outcomes](QCoro::Task<void> task) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
            outcomes.push_back("ok");
        } catch (const ExclusionSaveException& e) {
            outcomes.push_back(e.what());
        }
    };
    startDetached(record(change("a", false, true)));
    startDetached(record(change("b", true, false)));
    startDetached(record(change("c", false, false)));
    ASSERT_TRUE(gate.reached());
    // The second and third changes have been handed over already, yet neither has started while
    // the first is held at the gate.
    EXPECT_EQ(log, std::vector<std::string>{"a start"});
    EXPECT_TRUE(mutations.busy());
    gate.open();
    ASSERT_TRUE(test::spinUntil([&] { return outcomes.size() == 3; }));
    // Each change ends before the next one starts, and the third runs although the second threw.
    EXPECT_EQ(log, (std::vector<std::string>{"a start", "a end", "b start", "b end", "c start", "c end"}));
    // The caller of the failed change gets the cause behind a fixed prefix, and the callers on
    // either side of it see success.
    EXPECT_EQ(outcomes, (std::vector<std::string>{"ok", "Saving exclusions failed: disk full", "ok"}));
}

TEST(SerializedExclusionMutations, ASaveFailureKeepsItsCause) {
    try {
        // The co_return is never reached, but it makes the lambda a coroutine, so the exception
        // travels in the task and not out of the call itself.
        test::await(persistExclusionChange([]() -> QCoro::Task<void> {
            throw std::invalid_argument("bad path");
            co_return;
        }));
        FAIL() << "no failure";
    } catch (const ExclusionSaveException& e) {
        EXPECT_EQ(e.causeText(), "bad path");
        // The stored exception keeps its own type, not only its text, so a caller can still tell
        // one kind of failure from another.
        EXPECT_THROW(std::rethrow_exception(e.cause()), std::invalid_argument);
    }
}

} // namespace
} // namespace tarvel
