#pragma once

#include <QString>

namespace tarvel {

/// The architectures of the core's release archives.
enum class CoreArch {
    amd64,
    amd64Compatible,
    arm64,
    i386,
};

/// The architecture's word in release asset names ("amd64-compatible", "386").
[[nodiscard]] QString coreArchWord(CoreArch arch);

/// The value's name ("amd64Compatible").
[[nodiscard]] QString coreArchName(CoreArch arch);

/// "CoreArch." and the value's name.
[[nodiscard]] QString toString(CoreArch arch);

} // namespace tarvel
