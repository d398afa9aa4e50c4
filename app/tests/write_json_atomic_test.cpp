#include "data/json_file_error.h"
#include "data/write_json_atomic.h"

#include "store_test_files.h"
#include "test_support/async.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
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

namespace tarvel {
namespace {

constexpr const char* kSyncChildDir = "TARVEL_SYNC_CHILD_DIR";

// Run only under strace by the test below: one write with a backup.
TEST(WriteJsonAtomicChild, DISABLED_WritesOnce) {
    const QString dir = qEnvironmentVariable(kSyncChildDir);
    if (dir.isEmpty()) {
        GTEST_SKIP() << "only run by WriteJsonAtomic.EveryRenameIsFollowedByASyncOfItsFolder";
    }
    writeJsonAtomicBlocking(dir + QStringLiteral("/s.json"), "{\"a\":1}", dir + QStringLiteral("/s.bak.json"),
                            JsonFileAccess::standard);
}

TEST(WriteJsonAtomic, EveryRenameIsFollowedByASyncOfItsFolder) {
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty()) {
        GTEST_SKIP() << "strace is not installed";
    }
    test::StoreFolder dir;
    dir.write("s.json", "{\"a\":0}");
    const QString trace = dir.file(QStringLiteral("trace.txt"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kSyncChildDir), dir.path());
    env.insert(QStringLiteral("TARVEL_TEST_NO_GUI"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(strace, {QStringLiteral("-f"), QStringLiteral("-o"), trace, QStringLiteral("-e"),
                         QStringLiteral("trace=openat,fsync,fdatasync,rename,renameat,renameat2,close"),
                         QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_also_run_disabled_tests"),
                         QStringLiteral("--gtest_filter=WriteJsonAtomicChild.DISABLED_WritesOnce")});
    ASSERT_TRUE(child.waitForFinished(120000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    EXPECT_EQ(dir.read("s.json"), "{\"a\":1}");

    // Walk the calls: after each rename into the folder, the folder must be opened and synced.
    const QString folder = QFileInfo(dir.path()).canonicalFilePath();
    const QRegularExpression openFolder(QStringLiteral("openat\\(AT_FDCWD, \"([^\"]+)\", [^)]*O_DIRECTORY[^)]*\\) = (\\d+)"));
    const QRegularExpression syncCall(QStringLiteral("f(?:data)?sync\\((\\d+)\\)\\s+= 0"));
    int renames = 0;
    int synced = 0;
    bool awaitingSync = false;
    QSet<QString> folderFds;
    for (const QString& line : QString::fromUtf8(dir.read("trace.txt")).split(QLatin1Char('\n'))) {
        if (line.contains(QStringLiteral("rename")) && line.contains(QStringLiteral(".json.tmp\"")) &&
            line.contains(QStringLiteral("= 0"))) {
            ++renames;
            awaitingSync = true;
            folderFds.clear();
            continue;
        }
        if (!awaitingSync) {
            continue;
        }
        if (const auto m = openFolder.match(line); m.hasMatch() && QFileInfo(m.captured(1)).canonicalFilePath() == folder) {
            folderFds.insert(m.captured(2));
        } else if (const auto s = syncCall.match(line); s.hasMatch() && folderFds.contains(s.captured(1))) {
            ++synced;
            awaitingSync = false;
        }
    }
    EXPECT_EQ(renames, 2) << "the backup and the target";
    EXPECT_EQ(synced, renames) << dir.read("trace.txt").toStdString();
}

} // namespace
} // namespace tarvel
