/*
 * Checks the code that talks to the host without needing a real native side: finding the dnstt
 * client, reading the private DNS mode and waiting for the iOS local-network permission. Code that
 * works over a channel gets a FakeChannel, whose public fields a test sets before the call and
 * whose record of method names it can check afterwards. The coroutines are driven to their end by
 * test::await. The same readers also run over the channels from methodChannelFor, where the
 * expected results are no reading and a refusal.
 */
#include "platform/host_seams.h"
#include "platform/other_hosts/ios_local_network_permission.h"
#include "platform/method_channel.h"
#include "platform/other_hosts/private_dns.h"

#include "test_support/async.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <qcoro/qcorotimer.h>
#include <gtest/gtest.h>

using namespace tarvel;
using namespace std::chrono_literals;

namespace {
// A native side for tests: answers after `delay` with `answer`, or throws `error`.
class FakeChannel final : public MethodChannel {
public:
    // Left alone it is an invalid QVariant, which the tests use as "the native side said nothing".
    QVariant answer;
    // An exception_ptr can carry any type, so one fake serves both the channel's own exception and
    // a foreign one. When set, it wins over the answer.
    std::exception_ptr error;
    std::chrono::milliseconds delay{0};
    QStringList calls;

    [[nodiscard]] QString name() const override { return QStringLiteral("test"); }
    QCoro::Task<QVariant> invokeMethod(QString method, QVariant) override {
        // Recorded before the wait, so the call is visible even if the caller gives up before the
        // answer comes.
        calls << method;
        if (delay.count() > 0) {
            // The timer lives in the coroutine frame and so survives the suspension. It has to be
            // started before the await, because waiting on an inactive timer returns at once.
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(delay);
            co_await qCoro(timer).waitForTimeout();
        }
        if (error) {
            std::rethrow_exception(error);
        }
        co_return answer;
    }
};
} // namespace

TEST(ResolveDnsttExePath, UsesAnExistingDnsttBinElseTheExecutablesFolder) {
    QTemporaryDir dir;
    const QString exe = dir.filePath(QStringLiteral("dnstt"));
    QFile f(exe);
    // An empty file is enough: the lookup accepts it without looking at its content.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The fallback is the given folder plus a fixed file name. It is returned even though this
    // test never creates it, so the result is no proof that the client is there.
    const QString fallback = QStringLiteral("/opt/app/dnstt-client.exe");
    EXPECT_EQ(resolveDnsttExePath(exe, QStringLiteral("/opt/app")), exe);
    EXPECT_EQ(resolveDnsttExePath(dir.filePath(QStringLiteral("missing")), QStringLiteral("/opt/app")), fallback);
    EXPECT_EQ(resolveDnsttExePath(QString(), QStringLiteral("/opt/app")), fallback);
    EXPECT_EQ(resolveDnsttExePath(dir.path(), QStringLiteral("/opt/app")), fallback); // a folder is not the client
    EXPECT_EQ(resolveDnsttExePath(std::nullopt, QStringLiteral("/opt/app")), fallback);
    EXPECT_FALSE(test::await(detectConflictingVpn()));
}

TEST(PrivateDns, ParsesTheModeAndReadsOverTheChannel) {
    struct Case {
        std::optional<QString> mode;
        PrivateDnsMode expected;
    };
    // The word for strict mode is "hostname", and "strict" itself is unknown. The third row shows
    // that surrounding spaces and letter case do not matter: "  Hostname " still gives strict.
    for (const auto& c : std::vector<Case>{{QStringLiteral("off"), PrivateDnsMode::off},
                                           {QStringLiteral("opportunistic"), PrivateDnsMode::opportunistic},
                                           {QStringLiteral("  Hostname "), PrivateDnsMode::strict},
                                           {QStringLiteral("strict"), PrivateDnsMode::unknown},
                                           {std::nullopt, PrivateDnsMode::unknown}}) {
        EXPECT_EQ(parsePrivateDnsState(QStringLiteral("dns.example"), c.mode).mode, c.expected);
    }
    // Shared with the reader, so a new answer set further down reaches the reader that already
    // exists.
    auto channel = std::make_shared<FakeChannel>();
    channel->answer = QVariantMap{{QStringLiteral("mode"), QStringLiteral("hostname")}, {QStringLiteral("hostname"), QStringLiteral("x")}};
    MethodChannelPrivateDns reader(channel);
    EXPECT_EQ(test::await(reader.current()), PrivateDnsState{PrivateDnsMode::strict});
    EXPECT_EQ(channel->calls, QStringList{QStringLiteral("privateDnsState")});
    // No answer at all gives no state, which differs from a mode of unknown: that one is for an
    // answer with an unfamiliar word.
    channel->answer = QVariant();
    EXPECT_EQ(test::await(reader.current()), std::nullopt);
    MethodChannelPrivateDns desktop(methodChannelFor(QString::fromLatin1(kVpnChannelName)));
    EXPECT_EQ(test::await(desktop.current()), std::nullopt);
}

TEST(IosLocalNetworkPermission, MapsAnswersAndRefusesOnMissingSideErrorsAndTimeOut) {
    struct Case {
        QVariant answer;
        LocalNetworkPermissionDecision expected;
    };
    // Only the two exact words grant the permission. An unfamiliar word, a missing answer and a
    // value of another type all count as refused.
    for (const auto& c : std::vector<Case>{{QStringLiteral("allowed"), LocalNetworkPermissionDecision::allowed},
                                           {QStringLiteral("alreadyAllowed"), LocalNetworkPermissionDecision::alreadyAllowed},
                                           {QStringLiteral("refused"), LocalNetworkPermissionDecision::refused},
                                           {QStringLiteral("maybe"), LocalNetworkPermissionDecision::refused},
                                           {QVariant(), LocalNetworkPermissionDecision::refused},
                                           {QVariant(1), LocalNetworkPermissionDecision::refused}}) {
        // A new channel for each row, so the recorded calls hold exactly one entry.
        auto channel = std::make_shared<FakeChannel>();
        channel->answer = c.answer;
        IosLocalNetworkPermission permission(channel);
        EXPECT_EQ(test::await(permission.waitForDecision()), c.expected) << c.answer.toString().toStdString();
        EXPECT_EQ(channel->calls, QStringList{QStringLiteral("waitForDecision")});
    }

    IosLocalNetworkPermission desktop(methodChannelFor(QString::fromLatin1(kLocalNetworkChannelName)));
    EXPECT_EQ(test::await(desktop.waitForDecision()), LocalNetworkPermissionDecision::refused);
    // Platforms without this permission can get a null pointer here, so a caller has to test it
    // before waiting.
    EXPECT_EQ(localNetworkPermissionFor(AppPlatform::macos), nullptr);
    auto ios = localNetworkPermissionFor(AppPlatform::ios);
    ASSERT_NE(ios, nullptr);
    EXPECT_EQ(test::await(ios->waitForDecision()), LocalNetworkPermissionDecision::refused); // no native side here

    auto failing = std::make_shared<FakeChannel>();
    failing->error = std::make_exception_ptr(PlatformChannelException(QStringLiteral("E"), QStringLiteral("boom")));
    // The temporary lives to the end of the full expression and therefore outlasts the await.
    EXPECT_EQ(test::await(IosLocalNetworkPermission(failing).waitForDecision()), LocalNetworkPermissionDecision::refused);

    auto other = std::make_shared<FakeChannel>();
    // Only the channel's own exception turns into a refusal. A logic_error must pass through, so
    // that a programming error does not look like the user's choice.
    other->error = std::make_exception_ptr(std::logic_error("unexpected"));
    EXPECT_THROW(test::await(IosLocalNetworkPermission(other).waitForDecision()), std::logic_error);

    auto slow = std::make_shared<FakeChannel>();
    slow->answer = QStringLiteral("allowed");
    // The limit of 50 ms runs out about 250 ms before this answer, so even "allowed" comes too
    // late and the result is refused.
    slow->delay = 300ms;
    IosLocalNetworkPermission scaled(slow, 50ms); // the 90 s wait, scaled down
    EXPECT_EQ(test::await(scaled.waitForDecision()), LocalNetworkPermissionDecision::refused);
    // Long enough for the 300 ms timer to fire while the channel and the permission still exist,
    // so the late resume happens inside this test.
    test::spinFor(350ms); // the late answer is dropped safely
}
