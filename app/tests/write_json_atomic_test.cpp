#include "data/stores/json/json_file_error.h"
#include "data/stores/json/write_json_atomic.h"

#include "app_test_support/store_test_files.h"
#include "test_support/async.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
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

// The first test above, run again in a child under strace with its temporary folders inside
// `folder`: the child's successful renames and syncs, as strace wrote them.
QString traceOfTheFirstTest(const QString& strace, const QString& folder) {
    const QString trace = folder + QStringLiteral("/trace.txt");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), folder);
    env.insert(QStringLiteral("TARVEL_TEST_NO_GUI"), QStringLiteral("1"));
    env.remove(QStringLiteral("GTEST_OUTPUT"));
    // The leak check at exit stops the threads with ptrace, which a traced process cannot.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("detect_leaks=0"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // -y names each descriptor's file: a sync shows which folder it reached.
    const QString firstTest = QStringLiteral("WriteJsonAtomic.ReplacesTheTargetAndCopiesTheOldContentOverTheBackup");
    child.start(strace, {QStringLiteral("-f"), QStringLiteral("-y"), QStringLiteral("-o"), trace, QStringLiteral("-e"),
                         QStringLiteral("trace=rename,renameat,renameat2,fsync,fdatasync"),
                         QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + firstTest});
    if (!child.waitForFinished(180000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        ADD_FAILURE() << "the traced child failed: " << child.readAll().toStdString();
        return {};
    }
    QFile file(trace);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no trace";
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// What the trace shows of each rename under `folder`: its target, and whether the same thread
// synced the target's folder after it and before its next rename.
QList<std::pair<QString, bool>> renamesAndTheirFolderSyncs(const QString& trace, const QString& folder) {
    static const QRegularExpression call(QStringLiteral(R"(^(\d+)\s+(\w+)\((.*)\)\s+=\s+(-?\d+))"));
    static const QRegularExpression lastPath(QStringLiteral(R"re("([^"]*)"[^"]*$)re"));
    static const QRegularExpression syncedPath(QStringLiteral(R"(^\d+<(.*)>$)"));
    QList<std::pair<QString, bool>> renames;
    QHash<QString, qsizetype> awaiting; // thread -> its last rename, while no folder sync followed
    QHash<QString, QString> unfinished; // thread -> the first half of a call another thread's call cut
    for (QString line : trace.split(QLatin1Char('\n'))) {
        // A call interrupted by another thread's comes in two halves: "<unfinished ...>", then
        // "<... name resumed>".
        const QString thread = line.section(QLatin1Char(' '), 0, 0);
        if (line.endsWith(QStringLiteral("<unfinished ...>"))) {
            unfinished[thread] = line.chopped(int(qstrlen("<unfinished ...>")));
            continue;
        }
        const qsizetype resumed = line.indexOf(QStringLiteral(" resumed>"));
        if (resumed >= 0 && unfinished.contains(thread)) {
            line = unfinished.take(thread) + line.mid(resumed + 9);
        }
        const QRegularExpressionMatch m = call.match(line);
        if (!m.hasMatch() || m.captured(4) != u"0") {
            continue;
        }
        const QString name = m.captured(2);
        if (name.startsWith(QStringLiteral("rename"))) {
            const QString target = lastPath.match(m.captured(3)).captured(1);
            if (!target.startsWith(folder + QLatin1Char('/'))) {
                continue;
            }
            awaiting[thread] = renames.size();
            renames.append({target, false});
        } else if (awaiting.contains(thread)) {
            const QString synced = syncedPath.match(m.captured(3)).captured(1);
            std::pair<QString, bool>& rename = renames[awaiting[thread]];
            if (synced == QFileInfo(rename.first).path()) {
                rename.second = true;
                awaiting.remove(thread);
            }
        }
    }
    return renames;
}

TEST(WriteJsonAtomic, EveryRenameIsFollowedByASyncOfItsFolder) {
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    ASSERT_FALSE(strace.isEmpty()) << "strace is missing: scripts/deps.sh installs it";
    StoreFolder dir;
    const QString folder = QFileInfo(dir.path()).canonicalFilePath();
    const QString trace = traceOfTheFirstTest(strace, folder);
    ASSERT_FALSE(trace.isEmpty());

    const QList<std::pair<QString, bool>> renames = renamesAndTheirFolderSyncs(trace, folder);
    // The backup, the target, and a first file in a folder the write created.
    QStringList targets;
    QStringList unsynced;
    for (const auto& [target, synced] : renames) {
        targets << target.section(QLatin1Char('/'), -2);
        if (!synced) {
            unsynced << target;
        }
    }
    EXPECT_TRUE(unsynced.isEmpty()) << "no sync of the folder after the rename to " << unsynced.join(", ").toStdString()
                                    << "\n" << trace.toStdString();
    ASSERT_EQ(targets.size(), 3) << trace.toStdString();
    EXPECT_TRUE(targets[0].endsWith(QStringLiteral("/a.bak.json"))) << targets.join(' ').toStdString();
    EXPECT_TRUE(targets[1].endsWith(QStringLiteral("/a.json"))) << targets.join(' ').toStdString();
    EXPECT_EQ(targets[2], QStringLiteral("sub/b.json"));
}

} // namespace
} // namespace tarvel
