#include "update/github_release_source.h"

#include "update/core_release_exception.h"
#include "update/core_version.h"
#include "update/reply_bounds.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <qcoro/qcoronetworkreply.h>

#include <utility>

namespace tarvel {

namespace {

// Every request runs on the shared state only, so a source closed or destroyed meanwhile is harmless.
QCoro::Task<Json> fetchJson(std::shared_ptr<GithubReleaseSource::Shared> shared, QString address) {
    if (shared->closed || !shared->client) {
        throw CoreReleaseException(CoreReleaseError::network, QStringLiteral("GET ") + address + QStringLiteral(" failed"));
    }
    QNetworkRequest request{QUrl(address)};
    request.setRawHeader("Accept", "application/vnd.github+json");
    request.setRawHeader("User-Agent", "vpn-app");
    request.setRawHeader("X-GitHub-Api-Version", "2022-11-28");
    QNetworkReply* reply = shared->client->get(request);
    QPointer<QNetworkReply> guard(reply);
    shared->inFlight.push_back(guard);
    // A stalled host fails the request instead of leaving the check at checking for good.
    ReplyBounds bounds(reply, shared->clock, shared->stallTimeout, shared->overallTimeout);
    auto finished = qCoro(reply).waitForFinished();
    co_await finished;
    std::erase_if(shared->inFlight, [reply](const QPointer<QNetworkReply>& p) { return !p || p.data() == reply; });
    if (!guard) {
        throw CoreReleaseException(CoreReleaseError::network, QStringLiteral("GET ") + address + QStringLiteral(" failed"));
    }
    reply->deleteLater();
    if (bounds.timedOut()) {
        throw CoreReleaseException(CoreReleaseError::network, QStringLiteral("GET ") + address + QStringLiteral(" failed"));
    }
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusValue.isValid()) {
        throw CoreReleaseException(CoreReleaseError::network, QStringLiteral("GET ") + address + QStringLiteral(" failed"));
    }
    const int status = statusValue.toInt();
    if (status == 404) {
        throw CoreReleaseException(CoreReleaseError::notFound, QStringLiteral("404 ") + address);
    }
    if (status == 429 || (status == 403 && reply->rawHeader("x-ratelimit-remaining").trimmed() == "0")) {
        throw CoreReleaseException(CoreReleaseError::rateLimited, QStringLiteral("rate-limit ") + address);
    }
    if (status != 200) {
        throw CoreReleaseException(CoreReleaseError::network, QString::number(status) + QLatin1Char(' ') + address);
    }
    if (reply->error() != QNetworkReply::NoError) {
        // A 200 cut short holds part of a body only.
        throw CoreReleaseException(CoreReleaseError::network, QStringLiteral("GET ") + address + QStringLiteral(" failed"));
    }
    const QByteArray body = reply->readAll();
    Json json = Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (json.is_discarded()) {
        throw CoreReleaseException(CoreReleaseError::parse, QStringLiteral("invalid JSON ") + address);
    }
    co_return json;
}

std::optional<QString> textOf(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

bool isTrue(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

GithubReleaseSource::GithubReleaseSource(std::unique_ptr<QNetworkAccessManager> client)
    : GithubReleaseSource(std::move(client), Options{}) {}

GithubReleaseSource::GithubReleaseSource(std::unique_ptr<QNetworkAccessManager> client, Options options)
    : m_repository(std::move(options.repository)), m_shared(std::make_shared<Shared>()) {
    m_shared->client = client ? std::move(client) : std::make_unique<QNetworkAccessManager>();
    m_shared->clock = options.clock ? std::move(options.clock) : Clock::system();
    m_shared->stallTimeout = options.stallTimeout;
    m_shared->overallTimeout = options.overallTimeout;
    m_base = options.apiBase.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                      QUrl::StripTrailingSlash);
}

GithubReleaseSource::~GithubReleaseSource() {
    close();
}

QString GithubReleaseSource::address(const QString& subPath) const {
    return m_base + QStringLiteral("/repos/") + m_repository + QLatin1Char('/') + subPath;
}

void GithubReleaseSource::close() {
    m_shared->closed = true;
    const auto replies = std::exchange(m_shared->inFlight, {});
    for (const QPointer<QNetworkReply>& reply : replies) {
        if (reply) {
            reply->abort();
        }
    }
    m_shared->client.reset();
}

std::optional<CoreRelease> GithubReleaseSource::readRelease(const Json& release, CoreChannel channel, CoreArch arch) {
    if (!release.is_object()) {
        return std::nullopt;
    }
    const auto assetsIt = release.find("assets");
    if (assetsIt == release.end() || !assetsIt->is_array()) {
        return std::nullopt;
    }
    const Json& assets = *assetsIt;

    std::optional<QString> version;
    if (channel == CoreChannel::stable) {
        version = textOf(release, "tag_name");
    } else {
        static const QRegularExpression alphaName(QStringLiteral("-(alpha-[0-9a-f]+)\\.zip$"));
        for (const Json& asset : assets) {
            if (!asset.is_object()) {
                continue;
            }
            if (const auto name = textOf(asset, "name")) {
                const auto match = alphaName.match(*name);
                if (match.hasMatch()) {
                    version = match.captured(1);
                    break;
                }
            }
        }
    }
    // The version names a folder of the core store: a tag the store would refuse is no release.
    if (!version || !isValidCoreVersionName(*version)) {
        return std::nullopt;
    }

    std::optional<QString> checksumsUrl;
    for (const Json& asset : assets) {
        if (asset.is_object() && textOf(asset, "name") == QStringLiteral("checksums.txt")) {
            checksumsUrl = textOf(asset, "browser_download_url");
        }
    }

    const QString wanted = QStringLiteral("mihomo-windows-") + coreArchWord(arch) + QLatin1Char('-') + *version +
                           QStringLiteral(".zip");
    for (const Json& asset : assets) {
        if (!asset.is_object() || textOf(asset, "name") != wanted) {
            continue;
        }
        const auto url = textOf(asset, "browser_download_url");
        if (!url) {
            continue;
        }
        CoreRelease result;
        result.tag = *version;
        result.channel = channel;
        result.assetName = wanted;
        result.downloadUrl = *url;
        result.digest = textOf(asset, "digest");
        result.checksumsUrl = checksumsUrl;
        return result;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<CoreRelease>> GithubReleaseSource::latest(CoreChannel channel, CoreArch arch) {
    const QString url = address(channel == CoreChannel::stable
                                    ? QStringLiteral("releases/latest")
                                    : QStringLiteral("releases/tags/") + QString::fromLatin1(kAlphaTag));
    auto fetching = fetchJson(m_shared, url);
    const Json json = co_await fetching;
    if (!json.is_object()) {
        throw CoreReleaseException(CoreReleaseError::parse, QStringLiteral("release is not an object: ") + url);
    }
    std::optional<CoreRelease> release = readRelease(json, channel, arch);
    co_return release;
}

QCoro::Task<QList<CoreRelease>> GithubReleaseSource::recent(CoreChannel channel, CoreArch arch, int count) {
    QList<CoreRelease> releases;
    if (channel == CoreChannel::alpha) {
        auto asking = latest(CoreChannel::alpha, arch);
        const std::optional<CoreRelease> alpha = co_await asking;
        if (alpha) {
            releases.append(*alpha);
        }
        co_return releases;
    }
    const QString url = address(QStringLiteral("releases?per_page=") + QString::number(count));
    auto fetching = fetchJson(m_shared, url);
    const Json json = co_await fetching;
    if (!json.is_array()) {
        throw CoreReleaseException(CoreReleaseError::parse, QStringLiteral("releases is not a list"));
    }
    for (const Json& entry : json) {
        if (!entry.is_object() || isTrue(entry, "prerelease") || isTrue(entry, "draft")) {
            continue;
        }
        if (auto release = readRelease(entry, CoreChannel::stable, arch)) {
            releases.append(*release);
        }
    }
    co_return releases;
}

} // namespace tarvel
