#include "view_mode/view_mode.h"

namespace tarvel {

QString viewModeName(ViewMode mode) {
    return mode == ViewMode::advanced ? QStringLiteral("advanced") : QStringLiteral("simple");
}

std::optional<ViewMode> viewModeFromName(const QString& name) {
    if (name == QLatin1String("simple")) {
        return ViewMode::simple;
    }
    if (name == QLatin1String("advanced")) {
        return ViewMode::advanced;
    }
    return std::nullopt;
}

ViewMode effectiveViewMode(std::optional<SubscriptionKind> activeKind, std::optional<ViewMode> pinned) {
    if (pinned) {
        return *pinned;
    }
    return activeKind == SubscriptionKind::generic ? ViewMode::advanced : ViewMode::simple;
}

} // namespace tarvel
