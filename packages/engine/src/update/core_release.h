#pragma once

#include "update/core_channel.h"

#include <QString>

#include <optional>

namespace tarvel {

/// One downloadable core release: the archive chosen for the client and how to verify it.
struct CoreRelease {
    /// The version: the tag name on the stable channel, "alpha-" and hexadecimal digits on alpha.
    QString tag;
    CoreChannel channel = CoreChannel::stable;
    /// File name of the chosen archive.
    QString assetName;
    QString downloadUrl;
    /// "sha256:" and 64 hexadecimal digits, as the catalogue gives it.
    std::optional<QString> digest;
    /// Where the release's "checksums.txt" is downloaded.
    std::optional<QString> checksumsUrl;

    bool operator==(const CoreRelease&) const = default;

    /// "CoreRelease(tag/channel, asset, digest=true, checksums=false)".
    [[nodiscard]] QString toString() const;
};

} // namespace tarvel
