#pragma once

#include "update/core_channel.h"
#include "update/core_source.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tarvel {

/// What the store knows of one core version.
struct CoreVersionMeta {
    CoreChannel channel = CoreChannel::stable;
    /// "sha256:" and hexadecimal digits, as the release catalogue gave it.
    std::optional<QString> digest;
    /// Whole seconds since the epoch.
    std::int64_t installedAt = 0;
    /// The version is known to start (a start went well, or it is the shipped core).
    bool verifiedGood = false;
    /// Failed starts since the version was last verified good.
    int startFailures = 0;
    /// The automatic updater must not install this version again.
    bool quarantined = false;
    CoreSource source = CoreSource::autoUpdate;

    bool operator==(const CoreVersionMeta&) const = default;

    [[nodiscard]] CoreVersionMeta withChannel(CoreChannel value) const;
    [[nodiscard]] CoreVersionMeta withDigest(std::optional<QString> value) const;
    [[nodiscard]] CoreVersionMeta withVerifiedGood(bool value) const;
    [[nodiscard]] CoreVersionMeta withStartFailures(int value) const;
    [[nodiscard]] CoreVersionMeta withQuarantined(bool value) const;
    [[nodiscard]] CoreVersionMeta withSource(CoreSource value) const;
};

} // namespace tarvel
