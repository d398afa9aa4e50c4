#pragma once

#include "update/core_channel.h"
#include "update/core_release.h"

#include <QString>

#include <optional>

namespace tarvel {

/// One core version a user may switch to.
struct CoreVersionOption {
    QString version;
    CoreChannel channel = CoreChannel::stable;
    /// A local copy exists.
    bool installed = false;
    /// It is the version in use.
    bool active = false;
    /// The catalogue's release of the version, when it offers one.
    std::optional<CoreRelease> release;

    bool operator==(const CoreVersionOption&) const = default;
};

} // namespace tarvel
