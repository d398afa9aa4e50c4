/*
 * Checks the words shown for a session, in English and Russian, against the engine state, the exit
 * name, its silence, a recorded failure and an error line. The main table fixes which of these
 * wins when several are present at once. The shorter tests cover the error line and the label
 * chosen from a refusal code.
 */
#include "texts/session_status_word.h"

#include "catalogues.h"
#include "test_support/async.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvel {
namespace {

using test::english;
using test::russian;

// A no-break space cannot be told from a plain one in source text, so the Russian strings that
// contain it are joined from parts.
const QChar kNbsp(0x00A0);

// The code is what selects the wording of a refusal; the silent failure below carries none.
SessionFailure refused(const char* code) {
    return {SessionFailureKind::subscriptionRefused, QString::fromLatin1(code)};
}
const SessionFailure kSilentFailure{SessionFailureKind::exitNotAnswering, std::nullopt};

TEST(SessionStatusWord, EachStateAndEachConnectedRuleInBothLanguages) {
    struct Case {
        const char* name;
        EngineState state;
        std::optional<QString> exit;
        bool silent;
        std::optional<SessionFailure> failure;
        QString en;
        QString ru;
    };
    // Rows deliberately carry inputs that must lose. "disconnected" has an exit, silence and a
    // failure, yet only the state counts. While connected the order is direct exit, failure,
    // silence, then a named exit. An empty exit name counts as no exit: "Connected" instead of
    // "Secured", a difference the Russian words do not make.
    const std::vector<Case> cases = {
        {"disconnected", EngineState::disconnected, QStringLiteral("node"), true, kSilentFailure, "Disconnected",
         "Отключено"},
        {"connecting", EngineState::connecting, std::nullopt, false, std::nullopt, "Connecting…", "Подключение…"},
        {"error without a line", EngineState::error, QStringLiteral("node"), false, std::nullopt, "Connection failed",
         "Ошибка подключения"},
        // A direct exit wins over a failure and a silent exit; any case of the name counts.
        {"direct", EngineState::connected, QStringLiteral("direct"), true, refused("sub_expired"), "Not protected",
         QStringLiteral("Не") + kNbsp + "защищено"},
        {"failure over silence", EngineState::connected, QStringLiteral("node"), true, refused("sub_over_quota"),
         "Data used up", "Трафик исчерпан"},
        {"silent", EngineState::connected, QStringLiteral("node"), true, std::nullopt, "The server is not answering",
         QStringLiteral("Сервер не") + kNbsp + "отвечает"},
        {"observed", EngineState::connected, QStringLiteral("node"), false, std::nullopt, "Secured", "Подключено"},
        {"empty exit", EngineState::connected, QString(), false, std::nullopt, "Connected", "Подключено"},
        {"no exit", EngineState::connected, std::nullopt, false, std::nullopt, "Connected", "Подключено"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sessionStatusWord(english(), c.state, c.exit, c.silent, c.failure), c.en);
        EXPECT_EQ(sessionStatusWord(russian(), c.state, c.exit, c.silent, c.failure), c.ru);
    }
}

TEST(SessionStatusWord, TheErrorLineIsShownOnlyInTheErrorState) {
    const QString line = QStringLiteral("VPN core not found");
    // Given in the error state, the line replaces the general "Connection failed"; the same line
    // is ignored once connected.
    EXPECT_EQ(sessionStatusWord(english(), EngineState::error, std::nullopt, false, std::nullopt, line), line);
    EXPECT_EQ(sessionStatusWord(english(), EngineState::connected, std::nullopt, false, std::nullopt, line), "Connected");
}

TEST(SessionFailureWord, TheRefusalCodeChoosesTheAlertLabel) {
    EXPECT_EQ(sessionFailureWord(english(), refused("sub_expired")), "Subscription expired");
    EXPECT_EQ(sessionFailureWord(english(), refused("sub_over_quota")), "Data used up");
    // This code has no wording of its own and gets the general refusal.
    EXPECT_EQ(sessionFailureWord(english(), refused("sub_revoked")), "Subscription refused");
    EXPECT_EQ(sessionFailureWord(english(), kSilentFailure), "The server is not answering");
}

} // namespace
} // namespace tarvel
