// The home screen's words: the headline, line, label, icon and button state of each engine state
// in both languages, and the texts whose characters are easy to lose (the Cyrillic "ОК", the
// ASCII arrow, the guillemets, the paragraph breaks, the joined proxy names).

#include "texts/tun_failure_message.h"
#include "ui/home/home_status_copy.h"
#include "ui/home/home_warning_pills.h"

#include "catalogues.h"
#include "i18n/app_localizations.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvel {
namespace {

using test::english;
using test::russian;

// Built from its code point because a no-break space looks like a plain one in source. The Russian
// expectations below join it in by name, so a catalogue text that has fallen back to an ordinary
// space fails the comparison.
const QString kNbsp(QChar(0x00A0));

// Each row goes through homeStatusCopy, homeActionLabel, homeHeroState and homeHeroIcon. The exit,
// the silent-exit flag and the session failure stay unset here, so the words depend on the state,
// the error code and the two traffic flags alone.
TEST(HomeStatusCopy, EachEngineStateInBothLanguages) {
    struct Case {
        const char* name;
        EngineState state;
        std::optional<QString> errorCode;
        // Passed on as the last two arguments of homeStatusCopy, in this order. With stops set,
        // the disconnected line becomes empty, yet the connecting row has it set too and keeps its
        // line.
        bool stops;
        bool blocked;
        const char* headlineEn;
        QString headlineRu;
        const char* lineEn;
        // A QString and not a char pointer like the English line, because one row joins kNbsp into
        // its literal.
        QString lineRu;
        const char* labelEn;
        const char* labelRu;
        HeroState hero;
        // Both code points used here fit in one UTF-16 unit, so a single QChar holds the glyph.
        ushort icon;
    };
    // The two error rows share headline, label and icon and differ only in the line: without a
    // code it is general advice, with tunnel_dropped and traffic blocked it says that traffic is
    // held.
    const std::vector<Case> cases = {
        {"disconnected", EngineState::disconnected, std::nullopt, false, false, "Disconnected", "Отключено",
         "Connect to protect your traffic", "Подключитесь, чтобы защитить трафик", "Connect", "Подключить",
         Hero::Idle, 0xF021},
        {"disconnected, the subscription stops traffic", EngineState::disconnected, std::nullopt, true, false,
         "Disconnected", "Отключено", "", "", "Connect", "Подключить", Hero::Idle, 0xF021},
        {"connecting", EngineState::connecting, std::nullopt, true, false, "Connecting…", "Подключение…",
         "Establishing connection…", "Устанавливаем соединение…", "Connecting…", "Подключение…", Hero::Connecting,
         0xF021},
        {"connected: the exit line takes the line's place", EngineState::connected, std::nullopt, false, false,
         "Connected", "Подключено", "", "", "Disconnect", "Отключить", Hero::Connected, 0xF021},
        {"error without a code", EngineState::error, std::nullopt, false, false, "Connection failed",
         "Ошибка подключения", "Check your internet and try again", "Проверьте интернет и" + kNbsp + "попробуйте ещё раз",
         "Retry", "Повторить", Hero::Error, 0xE105},
        {"tunnel dropped while traffic is held", EngineState::error, QStringLiteral("tunnel_dropped"), false, true,
         "Connection failed", "Ошибка подключения", "The tunnel stopped — traffic is held, not leaking",
         "Туннель прекратился — трафик придержан", "Retry", "Повторить", Hero::Error, 0xE105},
    };
    for (const Case& c : cases) {
        // The checks below are EXPECTs, so a failing row does not stop the loop; the trace tells
        // which row a failure belongs to.
        SCOPED_TRACE(c.name);
        const HomeStatusCopy en =
            homeStatusCopy(english(), c.state, c.errorCode, std::nullopt, false, std::nullopt, c.stops, c.blocked);
        const HomeStatusCopy ru =
            homeStatusCopy(russian(), c.state, c.errorCode, std::nullopt, false, std::nullopt, c.stops, c.blocked);
        EXPECT_EQ(en.headline, QString::fromUtf8(c.headlineEn));
        EXPECT_EQ(ru.headline, c.headlineRu);
        EXPECT_EQ(en.line, QString::fromUtf8(c.lineEn));
        EXPECT_EQ(ru.line, c.lineRu);
        EXPECT_EQ(homeActionLabel(english(), c.state), QString::fromUtf8(c.labelEn));
        EXPECT_EQ(homeActionLabel(russian(), c.state), QString::fromUtf8(c.labelRu));
        EXPECT_EQ(homeHeroState(true, c.state), c.hero);
        EXPECT_EQ(homeHeroIcon(true, c.state), QString(QChar(c.icon)));
        // Where the VPN is not available the button is idle with the connect glyph, whatever the state.
        EXPECT_EQ(homeHeroState(false, c.state), Hero::Idle);
        // The error row shows the difference best: it expects 0xE105 when the VPN is available and
        // 0xF021 when it is not.
        EXPECT_EQ(homeHeroIcon(false, c.state), QString(QChar(0xF021)));
    }
}

// The rows run from the strongest rule to the weakest, and the losing inputs stay set to prove the
// order. "direct" wins over an expired subscription and a silent exit; with a named exit the
// expired subscription wins over the silent exit; with neither, a named exit reads "Secured". A
// new rule belongs at its own rank in this table.
TEST(HomeStatusCopy, TheConnectedHeadlineFollowsTheStatusWordsRules) {
    // The silent flag and this failure kind are two separate ways to the same headline, so each
    // gets a row in which the other is absent.
    const SessionFailure silent{SessionFailureKind::exitNotAnswering, std::nullopt};
    const SessionFailure expired{SessionFailureKind::subscriptionRefused, QStringLiteral("sub_expired")};
    struct Case {
        // The last row passes QString(), which is an optional that holds a null string and not an
        // empty optional. It must still read "Connected", just as std::nullopt does in the table
        // above.
        std::optional<QString> exit;
        bool silentExit;
        std::optional<SessionFailure> failure;
        const char* headline;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("direct"), true, expired, "Not protected"},
        {QStringLiteral("Amsterdam"), true, expired, "Subscription expired"},
        {QStringLiteral("Amsterdam"), true, std::nullopt, "The server is not answering"},
        {QStringLiteral("Amsterdam"), false, silent, "The server is not answering"},
        {QStringLiteral("Amsterdam"), false, std::nullopt, "Secured"},
        {QString(), false, std::nullopt, "Connected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headline);
        const HomeStatusCopy copy =
            homeStatusCopy(english(), EngineState::connected, std::nullopt, c.exit, c.silentExit, c.failure, false, false);
        EXPECT_EQ(copy.headline, QString::fromUtf8(c.headline));
    }
}

TEST(HomeTexts, CharactersThatAreEasyToLoseAreKept) {
    // One "OK" for every explainer and the details dialog; the Russian one is Cyrillic.
    EXPECT_EQ(english().homeOk(), "OK");
    // Written as escapes because the Cyrillic letters U+041E and U+041A look the same as Latin O
    // and K. The comparison is by code unit, so a Latin "OK" in the Russian catalogue fails here.
    EXPECT_EQ(russian().homeOk(), QString::fromUtf16(u"\u041E\u041A"));
    // This text has the two-character ASCII arrow in both languages, while the private DNS text
    // below has the single character U+2192. Making them uniform breaks one of these checks.
    EXPECT_TRUE(english().homeTrafficBlockedBodyHeld().contains("Settings -> Connection"));
    EXPECT_TRUE(russian().homeTrafficBlockedBodyHeld().contains("Настройках -> Подключение"));
    EXPECT_TRUE(russian().homePrivateDnsBody().contains("«Приватном DNS»"));
    EXPECT_TRUE(english().homePrivateDnsBody().contains("Settings → Network & internet → Private DNS → Off"));
    // Two paragraphs, one empty line between them.
    for (const QString& body : {english().homeDnsUnprotectedBody(), russian().homeDnsUnprotectedBody(),
                                english().homePrivateDnsBody(), english().homeProxyUnprotectedBodyPolicy()}) {
        EXPECT_EQ(body.split("\n\n").size(), 2) << body.toStdString();
        // Needed beside the split: "a\n\n\nb" also splits into two parts, "a" and "\nb", so the
        // count alone would let a third line break through.
        EXPECT_FALSE(body.contains("\n\n\n"));
    }
    EXPECT_TRUE(english().homeDnsUnprotectedBody().startsWith("Tarvel could not confirm"));
    EXPECT_TRUE(russian().homeDnsUnprotectedBody().startsWith("Tarvel не" + kNbsp + "смог"));
    EXPECT_EQ(english().homeUnavailableLine(), "VPN on this device is coming soon.");
    EXPECT_EQ(russian().homeUnavailableHeadline(), "Пока недоступно");
}

TEST(HomeTexts, TheEnvironmentBodyNamesTheProxiesJoinedAtBothPlaces) {
    // The catalogues are listed by address because a braced list cannot hold references.
    for (const AppLocalizations* catalogue : {&english(), &russian()}) {
        const auto content = systemProxyPillContent(*catalogue, true, std::nullopt, {"A", "B"});
        ASSERT_TRUE(content.shown);
        // Counting exactly two finds a body in which only one of the places got the names, and
        // also one that repeats them too often. The comma and space between the names are part of
        // what is checked.
        EXPECT_EQ(content.body.count("A, B"), 2) << content.body.toStdString();
        EXPECT_EQ(content.label, catalogue->homeProxyEnvironmentLabel());
    }
}

TEST(HomeTexts, TunFailureMessagesShareTheGeneralTextForRecoveredAndUnknown) {
    EXPECT_EQ(tunFailureMessage(english(), TunFailureCause::unknown),
              "VPN tunnel didn't start — your traffic isn't protected");
    // Compared with the result for unknown and not with a literal, so a new wording has to be
    // changed in one expectation only, and the two causes cannot drift apart.
    EXPECT_EQ(tunFailureMessage(english(), TunFailureCause::recovered),
              tunFailureMessage(english(), TunFailureCause::unknown));
    EXPECT_EQ(tunFailureMessage(russian(), TunFailureCause::coreCrashed), "Ядро VPN остановилось — трафик не" + kNbsp + "защищён");
    EXPECT_EQ(tunFailureMessage(english(), TunFailureCause::conflictingVpn),
              "Another VPN is using the tunnel adapter — close it and reconnect");
    EXPECT_EQ(tunFailureMessage(english(), TunFailureCause::wintunMissing), "The tunnel driver is missing — repair protection");
}

} // namespace
} // namespace tarvel
