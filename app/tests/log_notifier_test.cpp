/*
 * Exercises the in-memory event log, which holds at most 500 entries, together with the file its
 * entries are mirrored to. The fixture builds a container around a sink, or around none, and a
 * fake clock; tests add entries through the notifier and read the file back directly. Adding is
 * not awaited, so before looking at the file a test awaits an append of its own on the same sink,
 * which completes behind the earlier writes. History from the file is merged in by hydrating.
 */
#include "data/logs/event_line.h"
#include "data/logs/event_log_sink_provider.h"
#include "data/logs/file_event_log.h"
#include "data/logs/log_notifier.h"
#include "state/provider_container.h"

#include "test_support/async.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarvel {
namespace {

std::vector<QString> messages(const std::vector<LogEntry>& entries) {
    std::vector<QString> out;
    for (const auto& e : entries) {
        out.push_back(e.message);
    }
    return out;
}

// The upper bound is exclusive: numbered(1, 501) gives "1" to "500", which is 500 strings.
std::vector<QString> numbered(int from, int to) {
    std::vector<QString> out;
    for (int i = from; i < to; ++i) {
        out.push_back(QString::number(i));
    }
    return out;
}

class LogNotifierTest : public ::testing::Test {
protected:
    // Must run before log() or entries(), as both dereference the container made here. A null sink
    // stands for a log without a file.
    state::ProviderContainer& container(std::shared_ptr<EventLogSink> sink) {
        // Copied to a local so that the factory below shares ownership of the clock instead of
        // capturing the fixture.
        auto clock = m_clock;
        m_container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            eventLogSinkProvider.overrideWithValue(std::move(sink)),
            logStoreProvider.overrideWith([clock] { return std::make_shared<LogNotifier>(clock); }),
        });
        return *m_container;
    }
    std::shared_ptr<LogNotifier> log() { return m_container->notifier(logStoreProvider); }
    std::vector<LogEntry> entries() { return m_container->read(logStoreProvider); }

    QByteArray liveFile() const {
        QFile file(QDir(m_dir.path()).filePath(u"events.log"_qs));
        // A missing file and an empty one look the same to the caller.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::shared_ptr<FakeClock> m_clock = std::make_shared<FakeClock>(Timestamp::fromMillis(1'797'316'408'123));
    QTemporaryDir m_dir;
    // Declared last and so destroyed first: the container lets go of its sink before the temporary
    // folder is removed.
    std::unique_ptr<state::ProviderContainer> m_container;
};

TEST_F(LogNotifierTest, KeepsTheNewest500AndMirrorsEveryEntryToTheFile) {
    auto sink = std::make_shared<FileEventLog>(m_dir.path());
    container(sink);
    log()->add(LogLevel::warning, u"first"_qs, u"core"_qs, u"coreVersionChanged"_qs,
               {{u"version"_qs, u"v1.19.2"_qs}, {u"wentBack"_qs, u"false"_qs}});
    // Gives the later entries another time than "first", so that the time checks below can tell
    // them apart.
    m_clock->advance(std::chrono::milliseconds(5));
    for (int i = 1; i <= 500; ++i) {
        log()->add(LogLevel::info, QString::number(i));
    }
    const auto held = entries();
    ASSERT_EQ(held.size(), 500u);
    EXPECT_EQ(messages(held), numbered(1, 501)) << "the 501st entry drops the oldest";
    EXPECT_EQ(held.back().time, m_clock->now());
    EXPECT_EQ(held.back().category, std::nullopt);

    // The file got every entry, the dropped one included, in order.
    test::await(sink->append(LogEntry{m_clock->now(), LogLevel::debug, u"marker"_qs, {}, {}, {}}));
    const auto lines = liveFile().split('\n');
    ASSERT_EQ(lines.size(), 503); // 501 entries, the marker and the empty piece after the last feed
    LogEntry first{Timestamp::fromMillis(1'797'316'408'123), LogLevel::warning, u"first"_qs, u"core"_qs,
                   u"coreVersionChanged"_qs, {{u"version"_qs, u"v1.19.2"_qs}, {u"wentBack"_qs, u"false"_qs}}};
    EXPECT_EQ(QString::fromUtf8(lines.front()), encodeEventLine(first));
    // Index 0 holds "first", so the entry numbered n stands at index n.
    EXPECT_EQ(decodeEventLine(QString::fromUtf8(lines[500]))->message, "500");
}

TEST_F(LogNotifierTest, HydratingPutsTheHistoryFirstAndKeepsTheNewest500) {
    container(nullptr);
    for (int i = 0; i < 10; ++i) {
        log()->add(LogLevel::info, u"now "_qs + QString::number(i));
    }
    // An empty history must leave the entries already there untouched.
    log()->hydrate({});
    EXPECT_EQ(entries().size(), 10u);
    std::vector<LogEntry> history;
    for (int i = 0; i < 500; ++i) {
        history.push_back(LogEntry{Timestamp::fromSeconds(i), LogLevel::debug, QString::number(i), {}, {}, {}});
    }
    log()->hydrate(history);
    // 500 old entries and 10 new ones exceed the limit by ten. The oldest history goes first,
    // which leaves 10 to 499 followed by the ten of this run.
    auto expected = numbered(10, 500);
    for (int i = 0; i < 10; ++i) {
        expected.push_back(u"now "_qs + QString::number(i));
    }
    EXPECT_EQ(messages(entries()), expected);
}

TEST_F(LogNotifierTest, HistoryReadAfterThisRunsFirstLinesHoldsNoEntryTwice) {
    {
        FileEventLog earlier(m_dir.path());
        (void)earlier.append(LogEntry{Timestamp::fromSeconds(1), LogLevel::info, u"last run 1"_qs, {}, {}, {}});
        test::await(earlier.append(LogEntry{Timestamp::fromSeconds(2), LogLevel::info, u"last run 2"_qs, {}, {}, {}}));
    }
    auto sink = std::make_shared<FileEventLog>(m_dir.path());
    container(sink);
    log()->add(LogLevel::info, u"this run"_qs, u"vpn"_qs);
    // The entry of this run was already sent to the file, so a plain merge of the tail would show
    // it twice. The check covers the tail and the merge together, not which of them leaves it out.
    log()->hydrate(test::await(sink->readTail(500)));
    EXPECT_EQ(messages(entries()), (std::vector<QString>{u"last run 1"_qs, u"last run 2"_qs, u"this run"_qs}));
}

TEST_F(LogNotifierTest, ClearEmptiesTheLogAndTheFileButNotWhatComesAfter) {
    auto sink = std::make_shared<FileEventLog>(m_dir.path());
    container(sink);
    log()->add(LogLevel::info, u"before"_qs);
    // Neither this nor the adds around it are awaited, so the sink has to keep their order for
    // "after" to survive the clearing.
    log()->clear();
    EXPECT_TRUE(entries().empty());
    log()->add(LogLevel::error, u"after"_qs);
    test::await(sink->append(LogEntry{m_clock->now(), LogLevel::debug, u"marker"_qs, {}, {}, {}}));
    const auto lines = liveFile().split('\n');
    // The pieces are "after", the marker and the empty one behind the last line feed.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(decodeEventLine(QString::fromUtf8(lines[0]))->message, "after");
    EXPECT_EQ(messages(entries()), std::vector<QString>{u"after"_qs});
}

TEST_F(LogNotifierTest, WithoutASinkTheLogStillFillsAndAnOffEntryIsNone) {
    container(nullptr);
    log()->add(LogLevel::off, u"never"_qs);
    log()->add(LogLevel::debug, u"kept"_qs);
    // Clearing must also work when there is no sink to pass it on to.
    log()->clear();
    log()->add(LogLevel::debug, u"again"_qs);
    EXPECT_EQ(messages(entries()), std::vector<QString>{u"again"_qs});
    EXPECT_EQ(liveFile(), QByteArray());
}

} // namespace
} // namespace tarvel
