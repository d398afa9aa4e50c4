// The stand-in subscription provider (tools/bin/provider) as a child process, fetched by the
// application's own subscription service: what each sample gives a user who adds it.

#include "data/subscriptions/subscription_providers.h"
#include "provider_graph_fixture.h"
#include "subscription/subscription_exception.h"
#include "subscription/subscription_service.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>

namespace tarvel {
namespace {

using namespace std::chrono_literals;

// Each test calls start() first: it makes the container that import() reads the service from and
// fills the base address that the paths are appended to.
class StandinProvider : public test::ProviderGraphTest {
protected:
    // A test that stops early leaves the child running, so it is killed and waited for here. After
    // ASignalEndsIt the process has already ended and nothing is done.
    ~StandinProvider() override {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    /// Starts the provider and reads the address of its first line.
    void start() {
        make();
        process.start(test::toolPath(QStringLiteral("provider")), {});
        ASSERT_TRUE(process.waitForStarted(30000)) << process.errorString().toStdString();
        // Waits for a complete line, since readLine on a partial one would cut the address short.
        ASSERT_TRUE(test::spinUntil([&] { return process.canReadLine(); }, 30s));
        const QString first = QString::fromUtf8(process.readLine()).trimmed();
        const QString prefix = QStringLiteral("Stand-in provider on ");
        ASSERT_TRUE(first.startsWith(prefix)) << first.toStdString();
        base = first.mid(prefix.size());
    }

    SubscriptionProfile import(const QString& path) {
        return test::await(container->read(subscriptionServiceProvider)->import(base + path), 60s);
    }
    // Turns the expected exception into a value, so that its code and page can be checked. An
    // import that succeeds is recorded as a failure, and the exception made from an empty string
    // lets the caller carry on.
    SubscriptionException refusal(const QString& path) {
        try {
            (void)import(path);
        } catch (const SubscriptionException& e) {
            return e;
        }
        ADD_FAILURE() << path.toStdString() << " was accepted";
        return SubscriptionException(QString());
    }

    QProcess process;
    QString base;
};

TEST_F(StandinProvider, ServesTheSamplesAUserCanAdd) {
    start();
    // start() has taken the first line, so this is what the provider printed after it.
    const QString rest = QString::fromUtf8(process.readAll());
    for (const char* path : {"/sub/small", "/sub/large", "/sub/refused", "/sub/quota"}) {
        EXPECT_TRUE(rest.contains(base + QString::fromLatin1(path))) << path << " is not listed";
    }

    const SubscriptionProfile small = import(QStringLiteral("/sub/small"));
    EXPECT_EQ(small.name, "Stand-in small");
    EXPECT_EQ(small.url, base + "/sub/small");
    EXPECT_EQ(small.updateIntervalHours, 24);
    EXPECT_FALSE(small.userinfo.has_value());

    // Thousands of servers and tens of thousands of rules, under the service's body limit.
    const SubscriptionProfile large = import(QStringLiteral("/sub/large"));
    EXPECT_EQ(large.name, "Stand-in large");
    // Each server entry is counted by its type, and the rules by three kinds added together. The
    // newline and indent in the patterns tie a match to the start of a list item.
    EXPECT_EQ(large.rawYaml.count(QStringLiteral("type: ss,")), 3000);
    EXPECT_EQ(large.rawYaml.count(QStringLiteral("\n  - DOMAIN")) + large.rawYaml.count(QStringLiteral("\n  - IP-CIDR")) +
                  large.rawYaml.count(QStringLiteral("\n  - MATCH")),
              30000);
    // Measured in UTF-8 bytes, because a QString's own size counts UTF-16 units.
    EXPECT_LT(large.rawYaml.toUtf8().size(), SubscriptionService::kBodyLimit);

    const SubscriptionProfile quota = import(QStringLiteral("/sub/quota"));
    ASSERT_TRUE(quota.userinfo.has_value());
    // 10 × 1024³ bytes in total, and 6 × 1024³ downloaded.
    EXPECT_EQ(quota.userinfo->total, 10737418240LL);
    EXPECT_EQ(quota.userinfo->download, 6442450944LL);
    ASSERT_TRUE(quota.userinfo->expire.has_value());
    const std::int64_t ahead = quota.userinfo->expire->seconds() - QDateTime::currentSecsSinceEpoch();
    // Two days are 172800 seconds. Time passing since the answer only lowers the figure, so the
    // range leaves ten minutes below and nothing above.
    EXPECT_GT(ahead, 2 * 86400 - 600);
    EXPECT_LE(ahead, 2 * 86400);
    EXPECT_EQ(quota.providerPageUrl, base + "/account");

    const SubscriptionException refused = refusal(QStringLiteral("/sub/refused"));
    EXPECT_EQ(refused.code(), "sub_expired");
    EXPECT_EQ(refused.providerPageUrl(), base + "/account");
    EXPECT_EQ(refusal(QStringLiteral("/sub/none")).code(), "sub_not_found");
}

TEST_F(StandinProvider, ASignalEndsIt) {
    start();
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(30000));
    // A process ended by the signal's default action would be reported as a crash, so a normal
    // exit with code 0 means the provider handled SIGTERM and finished by itself.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

} // namespace
} // namespace tarvel
