#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace tarvel {

/// One frame of the core's traffic stream.
struct Traffic {
    /// Upload rate in bytes per second.
    std::int64_t up = 0;
    /// Download rate in bytes per second.
    std::int64_t down = 0;
    /// The core's running upload total in bytes, when it sends one.
    std::optional<std::int64_t> upTotal;
    /// The core's running download total in bytes, when it sends one.
    std::optional<std::int64_t> downTotal;

    /// "Traffic(up:1, down:2, upTotal:null, downTotal:4)".
    [[nodiscard]] QString toString() const;

    bool operator==(const Traffic&) const = default;
};

} // namespace tarvel
