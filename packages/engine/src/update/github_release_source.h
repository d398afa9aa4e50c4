#pragma once

#include "base/clock.h"
#include "base/yaml_json.h"
#include "update/core_release_source.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>
#include <vector>

class QNetworkReply;

namespace tarvel {

/// The release catalogue read from the GitHub REST API of the core's repository: the latest stable
/// release, the rolling alpha pre-release and the recent stable releases, each with the Windows ZIP
/// archive of the asked architecture, its digest and the release's "checksums.txt".
class GithubReleaseSource final : public CoreReleaseSource {
public:
    static constexpr const char* kDefaultRepository = "MetaCubeX/mihomo";
    static constexpr const char* kDefaultApiBase = "https://api.github.com";
    static constexpr const char* kAlphaTag = "Prerelease-Alpha";

    struct Options {
        /// "owner/name" on the API host.
        QString repository = QString::fromLatin1(kDefaultRepository);
        /// Scheme, host and port of the REST API (no path).
        QUrl apiBase = QUrl(QString::fromLatin1(kDefaultApiBase));
        /// A request fails when nothing arrives for `stallTimeout`, or when it has not finished
        /// within `overallTimeout`.
        Duration stallTimeout = std::chrono::seconds(30);
        Duration overallTimeout = std::chrono::seconds(120);
        std::shared_ptr<Clock> clock = Clock::system();
    };

    /// `client` is taken over and closed by `close`; a new one is made when none is given.
    explicit GithubReleaseSource(std::unique_ptr<QNetworkAccessManager> client = {});
    GithubReleaseSource(std::unique_ptr<QNetworkAccessManager> client, Options options);
    ~GithubReleaseSource() override;
    GithubReleaseSource(const GithubReleaseSource&) = delete;
    GithubReleaseSource& operator=(const GithubReleaseSource&) = delete;

    [[nodiscard]] const QString& repository() const { return m_repository; }

    QCoro::Task<std::optional<CoreRelease>> latest(CoreChannel channel, CoreArch arch) override;
    QCoro::Task<QList<CoreRelease>> recent(CoreChannel channel, CoreArch arch, int count) override;
    /// Aborts what is in flight and drops the client; later calls fail as network failures.
    void close() override;

    /// The address of a sub-path of the repository ("releases/latest").
    [[nodiscard]] QString address(const QString& subPath) const;

    /// Reads one release object of the API for a channel and architecture: none when it has no
    /// usable version or no archive for the architecture, or when its version is not a name the
    /// core store accepts for a folder.
    [[nodiscard]] static std::optional<CoreRelease> readRelease(const Json& release, CoreChannel channel,
                                                                CoreArch arch);

    struct Shared {
        std::unique_ptr<QNetworkAccessManager> client;
        std::shared_ptr<Clock> clock;
        Duration stallTimeout{};
        Duration overallTimeout{};
        std::vector<QPointer<QNetworkReply>> inFlight;
        bool closed = false;
    };

private:
    QString m_repository;
    QString m_base;
    std::shared_ptr<Shared> m_shared;
};

} // namespace tarvel
