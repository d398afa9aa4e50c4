// The stand-in core installed end to end on a temporary system root: it comes up under the
// stand-in launchd on the bootstrap's fixed ports and answers its controller with the secret.

#include "app_test_support/macos_host_fixture.h"

#include "platform/macos_daemon.h"
#include "non_macos_core_digest.h"
#include "standin_core_archive.h"
#include "test_support/async.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <gtest/gtest.h>
#include <qcoro/qcoronetworkreply.h>

namespace tarvel {
namespace {

struct HttpAnswer {
    int status = 0; // 0: no answer
    QByteArray body;
};

// The arguments are taken by value because the coroutine may still be suspended when the caller's
// temporaries are gone. An empty token sends no header at all, which is a different request from
// one with a wrong token.
QCoro::Task<HttpAnswer> get(QString url, QString token) {
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    if (!token.isEmpty()) {
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    }
    // In milliseconds; a connection that hangs ends as "no answer" instead of stalling the polling
    // loops below.
    request.setTransferTimeout(2000);
    QNetworkReply* reply = manager.get(request);
    auto awaitable = qCoro(reply);
    auto finished = awaitable.waitForFinished();
    co_await finished;
    // Without a response the attribute is an invalid variant, which toInt turns into 0.
    HttpAnswer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    // Status and body have been copied by now, and the reply has to go before the manager that
    // owns it.
    delete reply;
    co_return answer;
}

TEST(MacosDaemonCoreFixedPorts, TheInstalledCoreAnswersWithTheSecretUntilUninstalled) {
    // The space, apostrophe, backslash and double quotes in the root's name force the install line
    // to quote its paths properly.
    test::MacosHostFixture host(QStringLiteral(R"(sys root's \ "q")"));
    host.usePrivateTemp();
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(test::kStandinCoreArchive),
                            host.settings().resourcesDir + QLatin1Char('/') + MacosDaemon::archiveName()));
    QStringList logs;
    // The build's own digests: off macOS the one core they accept is the stand-in.
    EXPECT_EQ(MacosDaemon::pinnedCoreDigests().at(QStringLiteral("amd64")), QString::fromLatin1(kNonMacosCoreDigest));
    MacosDaemon daemon([&](const QString& line) { logs << line; }, host.settings());

    const QString staging = test::await(daemon.stageCore());
    test::await(daemon.install(staging, QStringLiteral("s3cret")));
    // With the staging folder gone, the checks below can succeed only from the installed files.
    MacosDaemon::wipe(staging);
    EXPECT_EQ(test::await(daemon.inspectCore()), CoreState::pinned);
    EXPECT_FALSE(daemon.outdated());

    HttpAnswer answer;
    // The core opens its port some time after the install returns, so early tries may get status
    // 0.
    EXPECT_TRUE(test::spinUntil(
        [&] {
            answer = test::await(get(QStringLiteral("http://127.0.0.1:9188/version"), QStringLiteral("s3cret")));
            return answer.status == 200;
        },
        std::chrono::seconds(20)));
    EXPECT_TRUE(answer.body.contains("v1.19.31")) << answer.body.toStdString();
    EXPECT_EQ(test::await(get(QStringLiteral("http://127.0.0.1:9188/version"), QString())).status, 401);
    EXPECT_EQ(test::await(get(QStringLiteral("http://127.0.0.1:9188/version"), QStringLiteral("other"))).status, 401);

    test::await(daemon.uninstall());
    EXPECT_TRUE(host.jobs().empty());
    EXPECT_FALSE(QFileInfo::exists(daemon.systemDir()));
    // Status 0, not 401, is the goal: nothing may be listening any more, and the process may take
    // a moment to end.
    EXPECT_TRUE(test::spinUntil([&] {
        return test::await(get(QStringLiteral("http://127.0.0.1:9188/version"), QStringLiteral("s3cret"))).status == 0;
    }));
}

} // namespace
} // namespace tarvel
