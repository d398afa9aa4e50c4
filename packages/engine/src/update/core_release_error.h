#pragma once

#include <QString>

namespace tarvel {

/// Why the release catalogue could not answer.
enum class CoreReleaseError {
    network,
    notFound,
    parse,
    rateLimited,
};

/// The value's name ("rateLimited"); also the failure code the updater publishes.
[[nodiscard]] QString coreReleaseErrorName(CoreReleaseError error);

/// "CoreReleaseError." and the value's name.
[[nodiscard]] QString toString(CoreReleaseError error);

} // namespace tarvel
