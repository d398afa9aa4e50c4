#pragma once

#include <QString>

namespace tarvel {

/// A connect's decision about the privileged daemon and its core.
enum class CoreInstallPlan { none, install, upgrade };

/// "CoreInstallPlan." and the value name.
[[nodiscard]] QString toString(CoreInstallPlan plan);

} // namespace tarvel
