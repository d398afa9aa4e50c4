#pragma once

#include "subscription/subscription_kind.h"

#include <QString>

#include <optional>

namespace tarvel {

/// The simple and the extended view of the settings screen.
enum class ViewMode { simple, advanced };

/// The persisted value name: "simple" or "advanced".
[[nodiscard]] QString viewModeName(ViewMode mode);
/// The mode of a value name; none for any other text.
[[nodiscard]] std::optional<ViewMode> viewModeFromName(const QString& name);

/// The user's pinned mode when there is one; otherwise `simple` for a managed subscription or
/// none, `advanced` for a generic one.
[[nodiscard]] ViewMode effectiveViewMode(std::optional<SubscriptionKind> activeKind, std::optional<ViewMode> pinned);

} // namespace tarvel
