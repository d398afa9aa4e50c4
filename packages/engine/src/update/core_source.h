#pragma once

#include <QString>

#include <optional>

namespace tarvel {

/// How a core version arrived in the store.
enum class CoreSource {
    /// Shipped with the application.
    bundled,
    /// Installed by the automatic updater.
    autoUpdate,
    /// Installed by a manual choice.
    manual,
};

/// The persisted value name ("bundled", "auto", "manual").
[[nodiscard]] QString coreSourceName(CoreSource source);

/// The source whose value name is exactly `name`, else none.
[[nodiscard]] std::optional<CoreSource> coreSourceFromName(const QString& name);

} // namespace tarvel
