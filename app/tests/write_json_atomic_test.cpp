#include "data/json_file_error.h"
#include "data/write_json_atomic.h"

#include "store_test_files.h"
#include "test_support/async.h"

#include <QDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tarvel {
namespace {

using test::StoreFolder;

TEST(WriteJsonAtomic, ReplacesTheTargetAndCopiesTheOldContentOverTheBackup) {
    StoreFolder dir;
    dir.write("a.json", R"({"old":true})");
    dir.write("a.bak.json", R"({"older":true})");
    test::await(writeJsonAtomic(dir.file("a.json"), R"({"new":true})", dir.file("a.bak.json")));

    EXPECT_EQ(dir.read("a.json"), R"({"new":true})");
    EXPECT_EQ(dir.read("a.bak.json"), R"({"old":true})");
    EXPECT_FALSE(dir.exists("a.json.tmp"));
    EXPECT_FALSE(dir.exists("a.bak.json.tmp"));

    // Without a backup nothing else is touched; a missing folder is created.
    test::await(writeJsonAtomic(dir.file("sub/b.json"), "[]"));
    EXPECT_EQ(dir.read("sub/b.json"), "[]");
    EXPECT_EQ(QDir(dir.file("sub")).entryList(QDir::Files), QStringList{"b.json"});
}

TEST(WriteJsonAtomic, OwnerOnlyFilesAreCreatedSoAndStaySo) {
    StoreFolder dir;
    const mode_t savedMask = ::umask(022);
    // Files of an older build, one world-readable, and a world-readable leftover temporary file.
    dir.write("s.json", R"({"v":1})");
    dir.write("s.bak.json", R"({"v":0})");
    dir.write("s.json.tmp", "torn");
    dir.write("s.bak.json.tmp", "torn");
    for (const char* name : {"s.json", "s.bak.json", "s.json.tmp", "s.bak.json.tmp"}) {
        dir.setMode(name, 0644);
    }
    test::await(writeJsonAtomic(dir.file("s.json"), R"({"v":2})", dir.file("s.bak.json"), JsonFileAccess::ownerOnly));
    EXPECT_EQ(dir.mode("s.json"), 0600u);
    EXPECT_EQ(dir.mode("s.bak.json"), 0600u);
    EXPECT_EQ(dir.read("s.bak.json"), R"({"v":1})");

    // A first write creates the file owner-only too; a standard file follows the umask.
    test::await(writeJsonAtomic(dir.file("fresh.json"), "{}", dir.file("fresh.bak.json"), JsonFileAccess::ownerOnly));
    EXPECT_EQ(dir.mode("fresh.json"), 0600u);
    EXPECT_FALSE(dir.exists("fresh.bak.json"));
    test::await(writeJsonAtomic(dir.file("plain.json"), "{}"));
    EXPECT_EQ(dir.mode("plain.json"), 0644u);
    ::umask(savedMask);
}

TEST(WriteJsonAtomic, ARenameThatFailsIsRetriedOnceAfterDeletingTheTarget) {
    StoreFolder dir;
    // An empty folder in the target's place makes the first rename fail; deleting it lets the
    // second one through.
    ASSERT_TRUE(QDir(dir.path()).mkdir("t.json"));
    test::await(writeJsonAtomic(dir.file("t.json"), R"({"ok":1})"));
    EXPECT_EQ(dir.read("t.json"), R"({"ok":1})");

    // A folder that cannot be deleted fails the second rename too; the failure reaches the caller,
    // nothing below the folder is touched and the temporary file is gone.
    ASSERT_TRUE(QDir(dir.path()).mkpath("u.json/keep"));
    EXPECT_THROW(test::await(writeJsonAtomic(dir.file("u.json"), "{}")), JsonFileError);
    EXPECT_TRUE(QDir(dir.file("u.json/keep")).exists());
    EXPECT_FALSE(dir.exists("u.json.tmp"));
}

TEST(WriteJsonAtomic, AFailedWriteLeavesTheOldFile) {
    StoreFolder dir;
    dir.write("x.json", R"({"kept":true})");
    // Something that cannot be replaced where the temporary file goes.
    ASSERT_TRUE(QDir(dir.path()).mkpath("x.json.tmp/blocker"));
    EXPECT_THROW(test::await(writeJsonAtomic(dir.file("x.json"), R"({"kept":false})", dir.file("x.bak.json"))),
                 JsonFileError);
    EXPECT_EQ(dir.read("x.json"), R"({"kept":true})");
}

TEST(WriteJsonAtomic, AFailedBackupCopyDoesNotStopTheWrite) {
    StoreFolder dir;
    dir.write("y.json", R"({"v":1})");
    ASSERT_TRUE(QDir(dir.path()).mkpath("y.bak.json/blocker"));
    test::await(writeJsonAtomic(dir.file("y.json"), R"({"v":2})", dir.file("y.bak.json")));
    EXPECT_EQ(dir.read("y.json"), R"({"v":2})");
}

} // namespace
} // namespace tarvel
