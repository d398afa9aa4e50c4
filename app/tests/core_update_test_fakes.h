#pragma once

// Small fakes for the core-update tests of the state graph.

#include "mode/platform_capabilities.h"
#include "update/core_release_source.h"

#include <optional>

namespace tarvel::test {

/// A catalogue that counts its questions and closes and answers `release` as the latest one.
class CountingReleaseSource final : public CoreReleaseSource {
public:
    int asked = 0;
    int closes = 0;
    std::optional<CoreRelease> release;

    QCoro::Task<std::optional<CoreRelease>> latest(CoreChannel, CoreArch) override {
        ++asked;
        auto copy = release;
        co_return copy;
    }
    QCoro::Task<QList<CoreRelease>> recent(CoreChannel, CoreArch, int) override { co_return QList<CoreRelease>{}; }
    void close() override { ++closes; }
};

/// This host's capabilities with `managesCoreBinaries` set as given.
inline PlatformCapabilities managingCores(bool manages) {
    PlatformCapabilities capabilities = hostPlatformCapabilities();
    capabilities.managesCoreBinaries = manages;
    return capabilities;
}

} // namespace tarvel::test
