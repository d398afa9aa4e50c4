#pragma once

#include <QString>

#include <optional>

namespace tarvel {

/// The release channel a core version came from.
enum class CoreChannel {
    stable,
    alpha,
};

/// The persisted value name ("stable").
[[nodiscard]] QString coreChannelName(CoreChannel channel);

/// The channel whose value name is exactly `name`, else none.
[[nodiscard]] std::optional<CoreChannel> coreChannelFromName(const QString& name);

} // namespace tarvel
