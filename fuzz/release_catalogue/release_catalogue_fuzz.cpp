// The core release catalogue as the API host answers it: the latest release, the alpha tag and the
// recent list. Input: the body of every answer.

#include "fuzz_support.h"
#include "fuzz_target.h"

#include "update/github_release_source.h"

#include <QUrl>

using namespace tarvel;

TARVEL_FUZZ_TARGET(release_catalogue) {
    tarvel::fuzz::ensureApplication();
    auto manager = std::make_unique<tarvel::fuzz::CannedNetworkAccessManager>([&input](const QUrl&) {
        return tarvel::fuzz::CannedNetworkAccessManager::Answer{200, {}, input};
    });
    GithubReleaseSource source(std::move(manager), GithubReleaseSource::Options{});
    for (const CoreArch arch : {CoreArch::amd64, CoreArch::arm64}) {
        auto stable = source.latest(CoreChannel::stable, arch);
        tarvel::fuzz::settle(stable);
        auto alpha = source.latest(CoreChannel::alpha, arch);
        tarvel::fuzz::settle(alpha);
        auto recent = source.recent(CoreChannel::stable, arch, 5);
        tarvel::fuzz::settle(recent);
    }
    source.close();
}
