/*
 * Pins two functions with tables: the session log line, if there is one, that a change of engine
 * state produces, and the log level names that must parse back to the same level. Each row pairs
 * an error text, the new state and the state before it with the expected line, where nullopt means
 * the change is not logged.
 */
#include "data/logs/session_log_line.h"

#include "test_support/async.h"

#include <gtest/gtest.h>

namespace tarvel {

// gtest finds this by argument-dependent lookup, which does not search the unnamed namespace
// below, so it has to stay directly in tarvel.
void PrintTo(const SessionLogLine& line, std::ostream* os) {
    *os << logLevelName(line.level).toStdString() << ": " << line.text.toStdString();
}

namespace {

TEST(SessionLogLine, WordsTheChangesWorthALine) {
    using S = EngineState;
    struct Case {
        std::optional<QString> error;
        S next;
        std::optional<S> previous;
        std::optional<SessionLogLine> line;
    };
    // An absent error and an empty one both read "unknown". Connected is logged with no previous
    // state but not after connecting.
    const std::vector<Case> cases = {
        {u"controller_unreachable"_qs, S::error, S::connecting, SessionLogLine{LogLevel::error, u"Connect failed: controller_unreachable"_qs}},
        {std::nullopt, S::error, std::nullopt, SessionLogLine{LogLevel::error, u"Connect failed: unknown"_qs}},
        {u""_qs, S::error, S::connected, SessionLogLine{LogLevel::error, u"Connect failed: unknown"_qs}},
        {std::nullopt, S::connected, std::nullopt, SessionLogLine{LogLevel::info, u"Connected"_qs}},
        {std::nullopt, S::connected, S::connecting, std::nullopt},
        {std::nullopt, S::connecting, S::disconnected, SessionLogLine{LogLevel::debug, u"Connecting"_qs}},
        {std::nullopt, S::connecting, std::nullopt, SessionLogLine{LogLevel::debug, u"Connecting"_qs}},
        {std::nullopt, S::disconnected, std::nullopt, SessionLogLine{LogLevel::debug, u"Launched with no session"_qs}},
        {std::nullopt, S::disconnected, S::connected, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sessionLogLine(c.error, c.next, c.previous), c.line)
            << static_cast<int>(c.next) << " after " << (c.previous ? static_cast<int>(*c.previous) : -1);
    }
}

TEST(LogLevel, NamesReadBackExactly) {
    for (auto level : {LogLevel::debug, LogLevel::info, LogLevel::warning, LogLevel::error, LogLevel::off}) {
        EXPECT_EQ(parseLogLevel(logLevelName(level)), level);
    }
    // Matching is case-sensitive, and an empty name gives no level.
    EXPECT_EQ(parseLogLevel(u"Warning"), std::nullopt);
    EXPECT_EQ(parseLogLevel(u""), std::nullopt);
}

} // namespace
} // namespace tarvel
