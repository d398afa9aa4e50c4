/*
 * Checks how log entries become JSON lines and come back, and how FileEventLog keeps such lines in
 * "events.log" and the rotated "events.1.log". The codec tests compare against literal text, while
 * the file tests build expected bytes with the encoder itself, so they cover storage, rotation and
 * history rather than the format. Entries get one fixed time from entry(), which lets whole
 * entries and whole files be compared for equality. Several tests drop the tasks of earlier calls
 * and await only the last one, relying on the log running its work in call order.
 */
#include "data/logs/event_line.h"
#include "data/logs/file_event_log.h"

#include "test_support/async.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tarvel {

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of LogEntry;
// inside the unnamed namespace below it would not be found and failures would lose the readable
// form.
void PrintTo(const LogEntry& e, std::ostream* os) {
    *os << encodeEventLine(e).toStdString();
}

namespace {

// 2026-12-15T06:33:28.123Z
constexpr Timestamp kTime = Timestamp::fromMillis(1'797'316'408'123);

// Category, event code and parameters keep their defaults, which the encoder leaves out:
// entry("Hello") becomes a line with only "t", "l" and "m".
LogEntry entry(QString message, LogLevel level = LogLevel::info) {
    LogEntry e;
    e.time = kTime;
    e.level = level;
    e.message = std::move(message);
    return e;
}

TEST(EventLine, WritesTheKeysInOrderAndOnlyThoseThatArePresent) {
    LogEntry full = entry(u"VPN core updated to v1.19.2"_qs, LogLevel::warning);
    // Microseconds that are not zero widen the fraction to six digits, .123456Z, where the other
    // cases end in .123Z.
    full.time = kTime.plusMicros(456);
    full.category = QStringLiteral("core");
    full.eventCode = QStringLiteral("coreVersionChanged");
    // The names are deliberately not in alphabetical order: "a" comes last here and in the
    // expected line, so sorting the parameters would fail the test.
    full.eventParams = {{u"version"_qs, u"v1.19.2"_qs}, {u"wentBack"_qs, u"false"_qs}, {u"a"_qs, u"1"_qs}};
    LogEntry emptyParams = entry(u"Подключено"_qs, LogLevel::debug);
    emptyParams.eventCode = QStringLiteral("sessionConnected");
    LogEntry quoted = entry(u"say \"hi\"\n\\"_qs, LogLevel::error);
    quoted.category = QStringLiteral("vpn");

    const std::vector<std::pair<LogEntry, QString>> cases = {
        {entry(u"Hello"_qs), uR"({"t":"2026-12-15T06:33:28.123Z","l":"info","m":"Hello"})"_qs},
        {full, uR"({"t":"2026-12-15T06:33:28.123456Z","l":"warning","c":"core","m":"VPN core updated to v1.19.2","e":"coreVersionChanged","p":{"version":"v1.19.2","wentBack":"false","a":"1"}})"_qs},
        {emptyParams, uR"({"t":"2026-12-15T06:33:28.123Z","l":"debug","m":"Подключено","e":"sessionConnected"})"_qs},
        {quoted, uR"({"t":"2026-12-15T06:33:28.123Z","l":"error","c":"vpn","m":"say \"hi\"\n\\"})"_qs},
    };
    // Each pair is checked in both directions, so nothing may be lost on the way: the
    // microseconds, the parameter order and the absence of a key all have to survive decoding.
    for (const auto& [e, line] : cases) {
        EXPECT_EQ(encodeEventLine(e), line);
        EXPECT_EQ(decodeEventLine(line), e) << line.toStdString();
    }
}

// Time, level and message are required, and each must be a string of the right kind. Level names
// are matched exactly, so "INFO" is refused like the unknown "trace", and a numeric time is
// refused even though 1797316408123 is the very moment of kTime.
TEST(EventLine, DropsLinesThatAreNotEntries) {
    const QStringList dropped = {
        u""_qs,
        u"   "_qs,
        u"[1,2]"_qs,
        u"\"text\""_qs,
        uR"({"t":"2026-12-15T06:33:28.123Z","l":"info","m":"cut)"_qs,
        uR"({"t":"2026-12-15T06:33:28.123Z","l":"off","m":"x"})"_qs,
        uR"({"t":"2026-12-15T06:33:28.123Z","l":"trace","m":"x"})"_qs,
        uR"({"t":"2026-12-15T06:33:28.123Z","l":"INFO","m":"x"})"_qs,
        uR"({"t":"2026-12-15T06:33:28.123Z","l":"info"})"_qs,
        uR"({"t":"2026-12-15T06:33:28.123Z","l":"info","m":7})"_qs,
        uR"({"t":"yesterday","l":"info","m":"x"})"_qs,
        uR"({"t":1797316408123,"l":"info","m":"x"})"_qs,
        uR"({"l":"info","m":"x"})"_qs,
    };
    for (const auto& line : dropped) {
        EXPECT_EQ(decodeEventLine(line), std::nullopt) << line.toStdString();
    }
}

// A bad optional key costs only that key, not the line. An empty category and a numeric event code
// read as absent, and scalar parameters turn into text, 3 into "3" and true into "true".
TEST(EventLine, ReadsOptionalKeysLeniently) {
    const auto e = decodeEventLine(
        uR"({"t":"2026-12-15T09:33:28.123+03:00","l":"error","c":"","m":"x","e":7,"p":{"n":3,"b":true,"s":"t"}})"_qs);
    ASSERT_TRUE(e);
    // 09:33:28.123 at +03:00 is 06:33:28.123 in UTC, so the offset has to be applied rather than
    // ignored.
    EXPECT_EQ(e->time, kTime);
    EXPECT_EQ(e->category, std::nullopt);
    EXPECT_EQ(e->eventCode, std::nullopt);
    EXPECT_EQ(e->eventParams, (LogEventParams{{u"n"_qs, u"3"_qs}, {u"b"_qs, u"true"_qs}, {u"s"_qs, u"t"_qs}}));
    const auto notAnObject = decodeEventLine(uR"({"t":"2026-12-15T06:33:28.123Z","l":"info","m":"x","p":["a"]})"_qs);
    ASSERT_TRUE(notAnObject);
    EXPECT_TRUE(notAnObject->eventParams.empty());
}

class FileEventLogTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return QDir(m_dir.path()).filePath(QString::fromLatin1(name)); }

    // The assertions need a void function, and a failed one leaves only this helper; the calling
    // test goes on.
    void write(const char* name, const QByteArray& bytes) const {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // A file that cannot be opened reads as empty, so tests that care about absence check
    // QFile::exists instead.
    QByteArray read(const char* name) const {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QByteArray lineOf(const LogEntry& e) { return encodeEventLine(e).toUtf8() + '\n'; }

    static std::vector<LogEntry> entries(std::initializer_list<const char*> messages) {
        std::vector<LogEntry> out;
        for (const char* m : messages) {
            out.push_back(entry(QString::fromUtf8(m)));
        }
        return out;
    }

    QTemporaryDir m_dir;
};

TEST_F(FileEventLogTest, ReadsTheTailAcrossBothFilesWithEveryLineEnding) {
    write("events.1.log", lineOf(entry(u"one"_qs)) + lineOf(entry(u"two"_qs)));
    QByteArray live = lineOf(entry(u"three"_qs));
    // Dropping the "\n" lets "three" end in "\r\n"; "four" then ends in a lone "\r" and the last
    // line has no ending at all, as after an interrupted write.
    live.chop(1);
    live += "\r\n" + encodeEventLine(entry(u"four"_qs)).toUtf8() + "\r" + encodeEventLine(entry(u"пять"_qs)).toUtf8();
    write("events.log", live);

    FileEventLog log(m_dir.path());
    EXPECT_EQ(test::await(log.readTail(500)), entries({"one", "two", "three", "four", "пять"}));
    // The limit counts from the newest entry backwards, while the result stays oldest first.
    EXPECT_EQ(test::await(log.readTail(3)), entries({"three", "four", "пять"}));
    EXPECT_EQ(test::await(log.readTail(0)), std::vector<LogEntry>{});

    FileEventLog onlyRotated(m_dir.path());
    // Without the live file the rotated one alone is the history; its absence is not an error.
    QFile::remove(path("events.log"));
    EXPECT_EQ(test::await(onlyRotated.readTail(500)), entries({"one", "two"}));
}

TEST_F(FileEventLogTest, SkipsDamagedLinesAndKeepsTheRest) {
    QByteArray torn = lineOf(entry(u"Подключено"_qs));
    // The lone lead byte makes the text invalid UTF-8 while the JSON around it stays whole.
    // Decoding it with a replacement character would give a third entry, so the expected two show
    // that the line is dropped.
    torn.remove(torn.indexOf("\xD0\x9F") + 1, 1); // the second byte of "П" is lost
    write("events.log", lineOf(entry(u"before"_qs)) + "\n\n" + "[1]\n" + torn +
                            R"({"t":"2026-12-15T06:33:28.123Z","l":"off","m":"x"})" "\n" + "\xFF\xFE garbage\n" +
                            lineOf(entry(u"after"_qs)));
    FileEventLog log(m_dir.path());
    EXPECT_EQ(test::await(log.readTail(500)), entries({"before", "after"}));
}

TEST_F(FileEventLogTest, ReadingAFileThatIsNotTextFails) {
    // A directory under the live file's name makes opening fail even for a user with full rights,
    // which file permissions would not guarantee.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(u"events.log"_qs));
    FileEventLog log(m_dir.path());
    EXPECT_ANY_THROW(test::await(log.readTail(500)));
    // The chain goes on after the failure, and a write that cannot happen fails nobody.
    EXPECT_NO_THROW(test::await(log.append(entry(u"lost"_qs))));
    EXPECT_NO_THROW(test::await(log.clear()));
}

TEST_F(FileEventLogTest, AppendsInOrderToAFileOnlyTheUserCanRead) {
    // Neither folder exists yet, so the first append has to create the whole path.
    const QString nested = QDir(m_dir.path()).filePath(u"Application Support/Tarvel"_qs);
    FileEventLog log(nested);
    for (const char* m : {"a", "b", "c"}) {
        (void)log.append(entry(QString::fromLatin1(m)));
    }
    // Only the last append is awaited; as the appends run one after another, its end means the
    // first three are on disk too.
    test::await(log.append(entry(u"d"_qs)));
    QFile file(log.livePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), lineOf(entry(u"a"_qs)) + lineOf(entry(u"b"_qs)) + lineOf(entry(u"c"_qs)) +
                                  lineOf(entry(u"d"_qs)));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(log.livePath()).constData(), &info), 0);
    // The mask keeps the permission bits and drops the file type that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0600);
}

TEST_F(FileEventLogTest, RotatesWhenTheNextLineWouldPassOneMebibyteCountedInBytes) {
    const LogEntry russian = entry(u"Туннель VPN не\u00A0запустился — трафик не\u00A0защищён"_qs);
    // Cyrillic letters take two bytes in UTF-8 but count as one in a QString, which makes the line
    // clearly longer in bytes than in characters.
    const QByteArray line = lineOf(russian);
    // Counting characters instead of bytes would not rotate below.
    ASSERT_LT(encodeEventLine(russian).size() + 1, line.size() - 1);
    const qint64 limit = FileEventLog::kRotateAfterBytes;
    // Gives exactly `size` bytes, the closing newline included, so the sums below are exact.
    auto filler = [](qint64 size) { return QByteArray(size - 1, 'x') + '\n'; };

    write("events.1.log", "older rotation\n");
    // With a line of n bytes the file holds limit - n, and the append brings it to exactly the
    // limit, which is still allowed.
    write("events.log", filler(limit - line.size()));
    FileEventLog log(m_dir.path());
    test::await(log.append(russian));
    EXPECT_EQ(QFileInfo(path("events.log")).size(), limit) << "an exact fit stays in the live file";
    EXPECT_EQ(read("events.1.log"), "older rotation\n");

    // One byte more: limit - n + 1 + n is limit + 1, so the live file moves to "events.1.log"
    // before the write, replacing the older rotation, and the new line starts a fresh file.
    write("events.log", filler(limit - line.size() + 1));
    test::await(log.append(russian));
    EXPECT_EQ(read("events.log"), line);
    EXPECT_EQ(read("events.1.log"), filler(limit - line.size() + 1));
}

TEST_F(FileEventLogTest, ClearEmptiesBothFilesAndLaterLinesSurvive) {
    write("events.1.log", lineOf(entry(u"old"_qs)));
    write("events.log", lineOf(entry(u"older"_qs)));
    FileEventLog log(m_dir.path());
    (void)log.append(entry(u"before"_qs));
    (void)log.clear();
    test::await(log.append(entry(u"after"_qs)));
    EXPECT_FALSE(QFile::exists(path("events.1.log")));
    EXPECT_EQ(read("events.log"), lineOf(entry(u"after"_qs)));
    // The line "after" is on disk, yet it belongs to this run and so is not part of the history
    // either.
    EXPECT_EQ(test::await(log.readTail(500)), std::vector<LogEntry>{}) << "nothing from before the clear is history";
}

TEST_F(FileEventLogTest, TheTailHoldsOnlyWhatWasOnDiskWhenOpened) {
    const qint64 limit = FileEventLog::kRotateAfterBytes;
    QByteArray history;
    // Lines here are under 60 bytes, so the history stops between 200 and about 140 bytes short of
    // the limit: room for the first short line below, but not for the one with 300 letters.
    for (int i = 0; history.size() < limit - 200; ++i) {
        history += lineOf(entry(QString::number(i)));
    }
    write("events.log", history);
    write("events.1.log", lineOf(entry(u"rotated long ago"_qs)));
    // A separate log reads the expected tail before anything is appended, so the comparison does
    // not depend on the log under test.
    const auto before = test::await(FileEventLog(m_dir.path()).readTail(2));

    FileEventLog log(m_dir.path());
    // Lines of this run, one of which rotates the history into "events.1.log", are queued before
    // the history is read; none of them comes back as history.
    (void)log.append(entry(u"first of this run"_qs));
    (void)log.append(entry(QString(300, u'y')));
    (void)log.append(entry(u"third of this run"_qs));
    EXPECT_EQ(test::await(log.readTail(2)), before);
    // The rotated file starts with the history and also holds the first line of this run, so
    // reading its end at this point would give the wrong tail.
    EXPECT_TRUE(read("events.1.log").startsWith(history));
    EXPECT_TRUE(read("events.log").startsWith(lineOf(entry(QString(300, u'y')))));
}

} // namespace
} // namespace tarvel
