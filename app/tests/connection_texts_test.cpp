/*
 * Checks the functions that turn a connection's state, exit, failure and measurements into the
 * tone and the words a user sees. The tests walk tables of cases, and SCOPED_TRACE names the row
 * that failed. Most texts are compared in English and in Russian, taken from the two shared
 * catalogues. The tone is also checked against the status word over a grid of inputs, so a change
 * to one of them without the other shows up there. The age labels are measured against a fake
 * clock that stands still.
 */
#include "texts/connection_error_text.h"
#include "texts/session_status_word.h"
#include "ui/connection/connection_intent.h"
#include "ui/connection/exit_line.h"
#include "ui/connection/server_labels.h"
#include "ui/connection/server_measurements.h"
#include "ui/connection/session_tone.h"

#include "catalogues.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace tarvel {
namespace {

using test::english;
using test::russian;

// The no-break space looks like an ordinary one in source, so it has a name here. The Russian
// texts use it to keep short words such as "не" on the same line as the next word, and an ordinary
// space in its place would fail the comparison.
const QString kNbsp(QChar(0x00A0));

// Makes a refusal that carries the given code. The status word depends on that code, so the tests
// below vary it.
SessionFailure refused(const char* code) {
    return {SessionFailureKind::subscriptionRefused, QString::fromLatin1(code)};
}
// This failure has no code: its kind says everything.
const SessionFailure kSilentFailure{SessionFailureKind::exitNotAnswering, std::nullopt};

TEST(SessionTone, EachStateAndEachConnectedRule) {
    struct Case {
        const char* name;
        EngineState state;
        std::optional<QString> exit;
        bool silent;
        std::optional<SessionFailure> failure;
        Tone::Value tone;
    };
    // The first row has an exit, silence and a failure all at once and is still Idle, so the state
    // is weighed before the rest. Among connected rows, a failure or a silent exit warns even
    // though an exit is known. An empty exit name counts the same as none and gives Unverified,
    // not Ok.
    const std::vector<Case> cases = {
        {"disconnected", EngineState::disconnected, QStringLiteral("node"), true, kSilentFailure, Tone::Idle},
        {"connecting", EngineState::connecting, std::nullopt, false, std::nullopt, Tone::Connecting},
        {"error", EngineState::error, QStringLiteral("node"), false, std::nullopt, Tone::Error},
        {"direct with a failure", EngineState::connected, QStringLiteral("Direct"), false, refused("sub_expired"),
         Tone::Warning},
        {"failure", EngineState::connected, QStringLiteral("node"), false, refused("sub_disabled"), Tone::Warning},
        {"silent", EngineState::connected, QStringLiteral("node"), true, std::nullopt, Tone::Warning},
        {"observed", EngineState::connected, QStringLiteral("node"), false, std::nullopt, Tone::Ok},
        {"empty exit", EngineState::connected, QString(), false, std::nullopt, Tone::Unverified},
        {"no exit", EngineState::connected, std::nullopt, false, std::nullopt, Tone::Unverified},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The tone is one enum value, so there is no language to vary here.
        EXPECT_EQ(sessionToneFor(c.state, c.exit, c.silent, c.failure), c.tone);
    }
}

// The input has three values: answered, did not answer, and not known. Treating "not known" as
// silence would warn about a server that nobody has asked yet.
TEST(SessionTone, OnlyAnExitThatDidNotAnswerIsSilent) {
    EXPECT_TRUE(isExitSilent(false));
    EXPECT_FALSE(isExitSilent(true));
    EXPECT_FALSE(isExitSilent(std::nullopt));
    // Carries the unknown answer through to the tone: a known exit stays Ok.
    EXPECT_EQ(sessionToneFor(EngineState::connected, QStringLiteral("node"), isExitSilent(std::nullopt), std::nullopt),
              Tone::Ok);
}

// Over every combination the word and the tone tell the same story.
TEST(SessionTone, AgreesWithTheStatusWordOverTheWholeGrid) {
    // Null and empty stand for a missing exit, and "direct" comes in two spellings because its
    // case must not matter. With 4 states, 2 silence values and 5 failures the grid makes 200
    // combinations.
    const std::vector<std::optional<QString>> exits = {std::nullopt, QString(), QStringLiteral("node"),
                                                       QStringLiteral("direct"), QStringLiteral("DIRECT")};
    // The three refusal codes lead to different words but share one tone.
    const std::vector<std::optional<SessionFailure>> failures = {std::nullopt, kSilentFailure, refused("sub_expired"),
                                                                 refused("sub_over_quota"), refused("sub_reissued")};
    // Five different words map to Warning, so the table goes from word to tone and not back. The
    // keys are the English texts, so rewording one in the catalogue means changing it here too.
    const std::map<QString, Tone::Value> toneOfWord = {
        {"Disconnected", Tone::Idle},
        {"Connecting…", Tone::Connecting},
        {"Connection failed", Tone::Error},
        {"Not protected", Tone::Warning},
        {"The server is not answering", Tone::Warning},
        {"Subscription expired", Tone::Warning},
        {"Data used up", Tone::Warning},
        {"Subscription refused", Tone::Warning},
        {"Secured", Tone::Ok},
        {"Connected", Tone::Unverified},
    };
    for (EngineState state :
         {EngineState::disconnected, EngineState::connecting, EngineState::connected, EngineState::error}) {
        for (const auto& exit : exits) {
            for (bool silent : {false, true}) {
                for (const auto& failure : failures) {
                    const QString word = sessionStatusWord(english(), state, exit, silent, failure);
                    SCOPED_TRACE(word.toStdString() + " / exit " + exit.value_or("<none>").toStdString() +
                                 (silent ? " silent" : ""));
                    // A word missing from the table stops the test here with its trace, before
                    // at() would throw.
                    ASSERT_TRUE(toneOfWord.contains(word));
                    EXPECT_EQ(sessionToneFor(state, exit, silent, failure), toneOfWord.at(word));
                }
            }
        }
    }
}

TEST(ExitLine, EachShapeInBothLanguages) {
    struct Case {
        const char* name;
        std::optional<QString> exit;
        std::optional<std::int64_t> latency;
        std::optional<QString> target;
        QString en;
        QString ru;
    };
    // Direct drops both the latency and the target, however it is spelled. A named exit gets its
    // latency appended when there is one. With no exit name, a target alone gives "unconfirmed",
    // and the latency of 42 is ignored. An empty target counts as none, so the line is empty.
    const std::vector<Case> cases = {
        {"direct in any case", QStringLiteral("dIrEcT"), 12, QStringLiteral("Proxy"), "directly, without a proxy",
         "напрямую, без прокси"},
        {"exit without latency", QStringLiteral("Tokyo 1"), std::nullopt, std::nullopt, "via Tokyo 1", "через Tokyo 1"},
        {"exit with latency", QStringLiteral("Tokyo 1"), 42, QStringLiteral("Proxy"), "via Tokyo 1 · 42 ms",
         "через Tokyo 1 · 42 мс"},
        {"empty exit with a target", QString(), 42, QStringLiteral("Proxy"), "Protection unconfirmed",
         "Защита не" + kNbsp + "подтверждена"},
        {"no exit with a target", std::nullopt, std::nullopt, QStringLiteral("Proxy"), "Protection unconfirmed",
         "Защита не" + kNbsp + "подтверждена"},
        {"empty exit, empty target", QString(), std::nullopt, QString(), "", ""},
        {"nothing", std::nullopt, 42, std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exitLineFor(english(), c.exit, c.latency, c.target), c.en);
        EXPECT_EQ(exitLineFor(russian(), c.exit, c.latency, c.target), c.ru);
    }
}

// The row label is the name alone, while the menu label adds parts after it.
TEST(ServerLabels, RowAndMenuLabelsInBothLanguages) {
    struct Case {
        const char* name;
        QString member;
        std::optional<std::int64_t> delay;
        bool fastest;
        bool noAnswer;
        QString row;
        QString en;
        QString ru;
    };
    // The menu parts follow a fixed order: delay, no answer, fastest. DIRECT is given 12 ms,
    // fastest and no answer, yet shows none of them. "direct" in lower case gets the same
    // translated name but keeps its 12 ms. REJECT stays as it is in both languages.
    const std::vector<Case> cases = {
        // Only the exact pseudo-exit names are not rememberable: they never get parts.
        {"DIRECT", "DIRECT", 12, true, true, "Direct — no VPN", "Direct — no VPN", "Напрямую — без VPN"},
        {"REJECT", "REJECT", 12, true, false, "REJECT", "REJECT", "REJECT"},
        {"direct in lower case", "direct", 12, false, false, "Direct — no VPN", "Direct — no VPN · 12 ms",
         "Напрямую — без VPN · 12 мс"},
        {"all parts in order", "Tokyo", 80, true, true, "Tokyo", "Tokyo · 80 ms · No answer · Fastest",
         "Tokyo · 80 мс · Не" + kNbsp + "ответил · Быстрее всех"},
        {"fastest only", "Tokyo", std::nullopt, true, false, "Tokyo", "Tokyo · Fastest", "Tokyo · Быстрее всех"},
        {"no parts", "Tokyo", std::nullopt, false, false, "Tokyo", "Tokyo", "Tokyo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(serverRowLabel(english(), c.member), c.row);
        EXPECT_EQ(serverMenuLabel(english(), c.member, c.delay, c.fastest, c.noAnswer), c.en);
        EXPECT_EQ(serverMenuLabel(russian(), c.member, c.delay, c.fastest, c.noAnswer), c.ru);
    }
    // The table holds English row labels, so the Russian one is checked here, with a third
    // spelling of the name.
    EXPECT_EQ(serverRowLabel(russian(), "Direct"), "Напрямую — без VPN");
}

TEST(ConnectionErrorText, EveryCodeInBothLanguages) {
    struct Case {
        std::optional<QString> code;
        bool held;
        QString en;
        QString ru;
    };
    // A short alias keeps the Russian texts below readable, as some of them need it several times.
    const QString n = kNbsp;
    // The flag decides between the two tunnel_dropped texts: true says the traffic is held, false
    // says it is not protected. Mixing them up would tell an exposed user that nothing leaks, so
    // both rows are needed.
    const std::vector<Case> cases = {
        {"core_not_found", false, "VPN core not found", "Ядро VPN не" + n + "найдено"},
        {"core_start_failed", true, "The VPN core did not start", "Ядро VPN не" + n + "запустилось"},
        {"core_integrity_failed", false, "The downloaded VPN core failed its checksum — not installed",
         "Скачанное ядро VPN не" + n + "прошло проверку — не" + n + "установлено"},
        {"controller_unreachable", false, "Core is not responding", "Ядро не" + n + "отвечает"},
        {"tunnel_dropped", true, "The tunnel stopped — traffic is held, not leaking",
         "Туннель прекратился — трафик придержан"},
        {"tunnel_dropped", false, "The tunnel stopped — your traffic is not protected",
         "Туннель прекратился — трафик не" + n + "защищён"},
        {"config_invalid", false, "Invalid subscription config", "Неверный конфиг подписки"},
        {"dns_capture_failed", false, "Could not protect DNS on this Mac",
         "Не" + n + "удалось защитить DNS на" + n + "этом Mac"},
        {"config_no_proxy", false, "This subscription has no servers to connect to",
         "В" + n + "подписке нет серверов — подключаться не" + n + "к" + n + "чему"},
        {"install_path_unsupported", false, "The protection service cannot be installed at this path",
         "Службу защиты нельзя установить по" + n + "этому пути"},
        {"service_unavailable", false, "Protection service is not available", "Служба защиты недоступна"},
        {"tun_privilege_denied", false, "No permission to create the VPN tunnel",
         "Нет прав на" + n + "создание туннеля VPN"},
        // Codes compare exactly; the unknown ones, and none, give the general hint whatever the flag.
        {"TUNNEL_DROPPED", true, "Check your internet and try again", "Проверьте интернет и" + n + "попробуйте ещё раз"},
        {"something_new", false, "Check your internet and try again", "Проверьте интернет и" + n + "попробуйте ещё раз"},
        {std::nullopt, true, "Check your internet and try again", "Проверьте интернет и" + n + "попробуйте ещё раз"},
    };
    for (const auto& c : cases) {
        // The flag is part of the trace because two rows share the code tunnel_dropped.
        SCOPED_TRACE(c.code.value_or("<none>").toStdString() + (c.held ? " held" : ""));
        EXPECT_EQ(connectionErrorText(english(), c.code, c.held), c.en);
        EXPECT_EQ(connectionErrorText(russian(), c.code, c.held), c.ru);
    }
}

TEST(ConnectionIntent, EachStateAndItsLabel) {
    // A session that is still connecting can be called off, so it offers Disconnect just as a
    // connected one does. After an error there is nothing to stop, so the offer is Connect again.
    const std::vector<std::tuple<EngineState, ConnectionIntent, QString, QString>> cases = {
        {EngineState::disconnected, ConnectionIntent::connect, "Connect", "Подключить"},
        {EngineState::connecting, ConnectionIntent::disconnect, "Disconnect", "Отключить"},
        {EngineState::connected, ConnectionIntent::disconnect, "Disconnect", "Отключить"},
        {EngineState::error, ConnectionIntent::connect, "Connect", "Подключить"},
    };
    for (const auto& [state, intent, en, ru] : cases) {
        // The rows have no name, so the trace shows the number of the state.
        SCOPED_TRACE(static_cast<int>(state));
        EXPECT_EQ(connectionIntentFor(state), intent);
        EXPECT_EQ(connectionIntentLabel(english(), connectionIntentFor(state)), en);
        EXPECT_EQ(connectionIntentLabel(russian(), connectionIntentFor(state)), ru);
    }
}

TEST(MeasuredAgoLabel, AgesAtTheBoundariesInBothLanguages) {
    // The clock stays where it is; ages are made by moving the time of measurement back from now.
    FakeClock clock;
    const Timestamp now = clock.now();
    struct Case {
        std::int64_t secondsAgo;
        QString en;
        QString ru;
    };
    // Units change at exactly 60 s and 60 min: 3599 s is still 59 min, and 3600 s is 1 h. Hours do
    // not turn into days, so 25 h 30 min reads 25 h. A measurement 3600 s in the future, as after
    // a clock set back, reads "just now" and not a negative age.
    const std::vector<Case> cases = {
        {0, "Measured just now", "Замерено только что"},
        {59, "Measured just now", "Замерено только что"},
        {60, "Measured 1 min ago", "Замерено 1 мин назад"},
        {59 * 60 + 59, "Measured 59 min ago", "Замерено 59 мин назад"},
        {60 * 60, "Measured 1 h ago", "Замерено 1 ч назад"},
        {25 * 3600 + 30 * 60, "Measured 25 h ago", "Замерено 25 ч назад"},
        {-3600, "Measured just now", "Замерено только что"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secondsAgo);
        // The offset is in microseconds, so 60 s becomes -60,000,000. The row with -3600 turns
        // positive and lands an hour ahead.
        const Timestamp at = now.plusMicros(-c.secondsAgo * 1'000'000);
        EXPECT_EQ(measuredAgoLabel(english(), at, clock), c.en);
        EXPECT_EQ(measuredAgoLabel(russian(), at, clock), c.ru);
    }
    // Just under a minute stays "just now": the age is truncated, not rounded.
    EXPECT_EQ(measuredAgoLabel(english(), now.plusMicros(-59'999'999), clock), "Measured just now");
}

TEST(FastestMeasuredMember, PicksAmongMeasuredCarryingMembers) {
    // Only the last delay matters to the choice, so the other fields keep their defaults.
    const auto node = [](std::optional<std::int64_t> delay) {
        ProxyNode n;
        n.lastDelay = delay;
        return n;
    };
    struct Case {
        const char* name;
        QStringList members;
        std::map<QString, ProxyNode> nodes;
        std::optional<QString> fastest;
    };
    // A fastest member needs at least two measured ones to compare. In the first row b has a node
    // without a delay and c has no node, so a stands alone and there is no answer. DIRECT and
    // REJECT do not count towards the two, however small their delay.
    const std::vector<Case> cases = {
        {"one measured", {"a", "b", "c"}, {{"a", node(30)}, {"b", node(std::nullopt)}}, std::nullopt},
        {"tie keeps the earlier", {"a", "b", "c"}, {{"a", node(90)}, {"b", node(40)}, {"c", node(40)}}, "b"},
        {"DIRECT is never the answer", {"DIRECT", "a", "b"}, {{"DIRECT", node(1)}, {"a", node(50)}, {"b", node(60)}}, "a"},
        {"pseudo-exits do not count as measured", {"DIRECT", "REJECT", "a"},
         {{"DIRECT", node(1)}, {"REJECT", node(2)}, {"a", node(50)}}, std::nullopt},
        {"smallest wins", {"a", "b", "c"}, {{"a", node(90)}, {"b", node(70)}, {"c", node(20)}}, "c"},
        {"nothing measured", {"a", "b"}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyGroup group;
        group.name = QStringLiteral("Proxy");
        group.kind = ProxyGroupKind::selector;
        // The order of this list settles ties: b and c both take 40 ms, and b comes first.
        group.all = c.members;
        EXPECT_EQ(fastestMeasuredMember(group, c.nodes), c.fastest);
    }
}

} // namespace
} // namespace tarvel
