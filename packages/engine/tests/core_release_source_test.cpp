// The release catalogue against a loopback stand-in of the GitHub REST API.
#include "core_release_fixture.h"
#include "test_support/async.h"
#include "update/core_release_exception.h"
#include "update/github_release_source.h"

#include <gtest/gtest.h>

using namespace tarvel;
using namespace tarvel::test;

namespace {

const QByteArray kLatest = "/repos/MetaCubeX/mihomo/releases/latest";
const QByteArray kAlpha = "/repos/MetaCubeX/mihomo/releases/tags/Prerelease-Alpha";
const QByteArray kRecent = "/repos/MetaCubeX/mihomo/releases?per_page=5";

class CoreReleaseSourceTest : public ::testing::Test {
protected:
    std::unique_ptr<GithubReleaseSource> makeSource() {
        GithubReleaseSource::Options options;
        options.apiBase = QUrl(server.base());
        return std::make_unique<GithubReleaseSource>(nullptr, options);
    }

    static Json stableAssets(const QString& tag) {
        return Json::array({releaseAsset("mihomo-windows-amd64-" + tag + ".zip", "https://dl.test/" + tag + ".zip",
                                         QStringLiteral("sha256:") + QString(64, QLatin1Char('a'))),
                            releaseAsset("mihomo-windows-arm64-" + tag + ".zip", "https://dl.test/arm-" + tag + ".zip"),
                            releaseAsset("checksums.txt", "https://dl.test/" + tag + "/checksums.txt")});
    }

    LoopbackHttpServer server;
};

TEST_F(CoreReleaseSourceTest, LatestStableReadsTheWindowsArchiveWithTheDocumentedRequest) {
    server.answerJson(kLatest, releaseObject("v1.19.31", stableAssets("v1.19.31")));
    auto source = makeSource();

    const auto release = await(source->latest(CoreChannel::stable, CoreArch::amd64));
    ASSERT_TRUE(release);
    EXPECT_EQ(release->tag, "v1.19.31");
    EXPECT_EQ(release->channel, CoreChannel::stable);
    EXPECT_EQ(release->assetName, "mihomo-windows-amd64-v1.19.31.zip");
    EXPECT_EQ(release->downloadUrl, "https://dl.test/v1.19.31.zip");
    EXPECT_EQ(release->digest, QStringLiteral("sha256:") + QString(64, QLatin1Char('a')));
    EXPECT_EQ(release->checksumsUrl, QStringLiteral("https://dl.test/v1.19.31/checksums.txt"));
    EXPECT_EQ(release->toString(),
              "CoreRelease(v1.19.31/stable, mihomo-windows-amd64-v1.19.31.zip, digest=true, checksums=true)");

    const auto arm = await(source->latest(CoreChannel::stable, CoreArch::arm64));
    ASSERT_TRUE(arm);
    EXPECT_EQ(arm->digest, std::nullopt);
    EXPECT_EQ(arm->toString(),
              "CoreRelease(v1.19.31/stable, mihomo-windows-arm64-v1.19.31.zip, digest=false, checksums=true)");

    ASSERT_EQ(server.requests().size(), 2u);
    const auto& request = server.requests().front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, kLatest);
    EXPECT_EQ(request.headers.at("accept"), "application/vnd.github+json");
    EXPECT_EQ(request.headers.at("user-agent"), "vpn-app");
    EXPECT_EQ(request.headers.at("x-github-api-version"), "2022-11-28");
}

TEST_F(CoreReleaseSourceTest, FailuresMapToTheirKindsAndMessages) {
    struct Case {
        const char* name;
        HttpAnswer answer;
        CoreReleaseError kind;
        QString message;
    };
    const QString url = server.url(kLatest);
    const std::vector<Case> cases = {
        {"404", {404, "{}", {}}, CoreReleaseError::notFound, "404 " + url},
        {"429 whatever the headers", {429, "{}", {{"x-ratelimit-remaining", "12"}}}, CoreReleaseError::rateLimited,
         "rate-limit " + url},
        {"403 out of quota", {403, "{}", {{"X-RateLimit-Remaining", "0"}}}, CoreReleaseError::rateLimited,
         "rate-limit " + url},
        {"403 with quota left", {403, "{}", {{"x-ratelimit-remaining", "59"}}}, CoreReleaseError::network,
         "403 " + url},
        {"403 without the header", {403, "{}", {}}, CoreReleaseError::network, "403 " + url},
        {"500", {500, "{}", {}}, CoreReleaseError::network, "500 " + url},
        {"bad JSON", {200, "{\"tag_name\":", {}}, CoreReleaseError::parse, "invalid JSON " + url},
        {"not an object", {200, "[1,2]", {}}, CoreReleaseError::parse, "release is not an object: " + url},
    };
    auto source = makeSource();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.answer(kLatest, c.answer);
        try {
            await(source->latest(CoreChannel::stable, CoreArch::amd64));
            ADD_FAILURE() << "no failure";
        } catch (const CoreReleaseException& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.toString(), "CoreReleaseException(" + coreReleaseErrorName(c.kind) + "): " + c.message);
        }
    }

    server.answerJson(kRecent, Json::object());
    try {
        await(source->recent(CoreChannel::stable, CoreArch::amd64, 5));
        ADD_FAILURE() << "no failure";
    } catch (const CoreReleaseException& e) {
        EXPECT_EQ(e.kind(), CoreReleaseError::parse);
        EXPECT_EQ(e.message(), "releases is not a list");
    }
}

TEST_F(CoreReleaseSourceTest, UnreachableHostAndClosedSourceAreNetworkFailures) {
    quint16 deadPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        deadPort = probe.serverPort();
    }
    GithubReleaseSource::Options options;
    options.apiBase = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(deadPort));
    GithubReleaseSource dead(nullptr, options);
    try {
        await(dead.latest(CoreChannel::stable, CoreArch::amd64));
        ADD_FAILURE() << "no failure";
    } catch (const CoreReleaseException& e) {
        EXPECT_EQ(e.kind(), CoreReleaseError::network);
        EXPECT_EQ(e.message(), "GET " + dead.address("releases/latest") + " failed");
    }

    server.answerJson(kLatest, releaseObject("v1.19.31", stableAssets("v1.19.31")));
    auto source = makeSource();
    source->close();
    EXPECT_THROW(await(source->latest(CoreChannel::stable, CoreArch::amd64)), CoreReleaseException);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CoreReleaseSourceTest, ReleaseObjectRules) {
    const QString hex(64, QLatin1Char('b'));
    struct Case {
        const char* name;
        Json release;
        CoreChannel channel;
        std::optional<QString> tag;
        std::optional<QString> checksums = std::nullopt;
    };
    const auto zip = [](const QString& name) { return releaseAsset(name, "https://dl.test/" + name); };
    const std::vector<Case> cases = {
        {"no archive for the architecture",
         releaseObject("v1.20.0", Json::array({zip("mihomo-windows-arm64-v1.20.0.zip"), zip("checksums.txt")})),
         CoreChannel::stable, std::nullopt},
        {"archive without checksums", releaseObject("v1.20.0", Json::array({zip("mihomo-windows-amd64-v1.20.0.zip")})),
         CoreChannel::stable, "v1.20.0", std::nullopt},
        {"the last checksums.txt counts",
         releaseObject("v1.20.0", Json::array({releaseAsset("checksums.txt", "https://dl.test/first"),
                                               zip("mihomo-windows-amd64-v1.20.0.zip"),
                                               releaseAsset("checksums.txt", "https://dl.test/last")})),
         CoreChannel::stable, "v1.20.0", "https://dl.test/last"},
        {"archive without a download address",
         releaseObject("v1.20.0", Json::array({{{"name", "mihomo-windows-amd64-v1.20.0.zip"}}})),
         CoreChannel::stable, std::nullopt},
        {"assets not a list", releaseObject("v1.20.0", Json::object()), CoreChannel::stable, std::nullopt},
        {"tag not a text", {{"tag_name", 12}, {"assets", Json::array()}}, CoreChannel::stable, std::nullopt},
        {"alpha with lower-case digits",
         releaseObject("Prerelease-Alpha", Json::array({zip("mihomo-linux-amd64-alpha-0a1b2c3.gz"),
                                                         zip("mihomo-windows-arm64-alpha-0a1b2c3.zip"),
                                                         zip("mihomo-windows-amd64-alpha-0a1b2c3.zip")})),
         CoreChannel::alpha, "alpha-0a1b2c3"},
        {"alpha with upper-case digits",
         releaseObject("Prerelease-Alpha", Json::array({zip("mihomo-windows-amd64-alpha-0A1B2C3.zip")})),
         CoreChannel::alpha, std::nullopt},
        {"alpha without a tagged archive", releaseObject("Prerelease-Alpha", Json::array({zip("checksums.txt")})),
         CoreChannel::alpha, std::nullopt},
        // A tag is a folder of the core store: a name that could leave it is no release.
        {"tag that climbs out of the store",
         releaseObject("../../evil", Json::array({zip("mihomo-windows-amd64-../../evil.zip")})), CoreChannel::stable,
         std::nullopt},
        {"tag with a slash", releaseObject("v1/2", Json::array({zip("mihomo-windows-amd64-v1/2.zip")})),
         CoreChannel::stable, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto release = GithubReleaseSource::readRelease(c.release, c.channel, CoreArch::amd64);
        ASSERT_EQ(release.has_value(), c.tag.has_value());
        if (release) {
            EXPECT_EQ(release->tag, *c.tag);
            EXPECT_EQ(release->channel, c.channel);
            EXPECT_EQ(release->assetName, "mihomo-windows-amd64-" + *c.tag + ".zip");
            EXPECT_EQ(release->checksumsUrl, c.checksums);
        }
    }
}

TEST_F(CoreReleaseSourceTest, RecentSkipsDraftsAndPrereleasesAndAlphaNeverAsksForTheList) {
    server.answerJson(kRecent, Json::array({releaseObject("v1.20.1", stableAssets("v1.20.1"), false, true),
                                            releaseObject("v1.20.0", stableAssets("v1.20.0")),
                                            releaseObject("v1.19.99", stableAssets("v1.19.99"), true, false),
                                            "not a release",
                                            releaseObject("v1.19.31", Json::array()),
                                            releaseObject("v1.19.30", stableAssets("v1.19.30"))}));
    auto source = makeSource();
    const auto stable = await(source->recent(CoreChannel::stable, CoreArch::amd64, 5));
    QStringList tags;
    for (const auto& release : stable) {
        tags << release.tag;
    }
    EXPECT_EQ(tags, QStringList({"v1.20.0", "v1.19.30"}));

    server.answerJson(kAlpha, releaseObject("Prerelease-Alpha",
                                            Json::array({releaseAsset("mihomo-windows-arm64-alpha-beef.zip", "u")})));
    const auto none = await(source->recent(CoreChannel::alpha, CoreArch::amd64, 5));
    EXPECT_TRUE(none.isEmpty());
    server.answerJson(kAlpha, releaseObject("Prerelease-Alpha",
                                            Json::array({releaseAsset("mihomo-windows-amd64-alpha-beef.zip", "u")})));
    const auto alpha = await(source->recent(CoreChannel::alpha, CoreArch::amd64, 5));
    ASSERT_EQ(alpha.size(), 1);
    EXPECT_EQ(alpha.front().tag, "alpha-beef");
    EXPECT_EQ(alpha.front().channel, CoreChannel::alpha);
    EXPECT_EQ(server.count(kRecent), 1);
    EXPECT_EQ(server.count(kAlpha), 2);
}

TEST(CoreReleaseValuesTest, TextForms) {
    EXPECT_EQ(toString(CoreArch::amd64Compatible), "CoreArch.amd64Compatible");
    EXPECT_EQ(coreArchWord(CoreArch::amd64Compatible), "amd64-compatible");
    EXPECT_EQ(coreArchWord(CoreArch::i386), "386");
    EXPECT_EQ(toString(CoreReleaseError::rateLimited), "CoreReleaseError.rateLimited");
    EXPECT_EQ(CoreReleaseException(CoreReleaseError::notFound, "404 x").toString(), "CoreReleaseException(notFound): 404 x");
}

} // namespace
