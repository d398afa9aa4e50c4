/*
 * Weighs the version seen before against the current one and says which way the core moved, if at
 * all.
 */
#include "data/core_update/core_version_news.h"

#include "update/core_version.h"

namespace tarvel {

std::optional<CoreVersionChange> coreVersionNews(const std::optional<QString>& previous, const QString& current) {
    if (current.isEmpty() || !previous || previous->isEmpty() || *previous == current) {
        return std::nullopt;
    }
    // The current version goes first, so a negative order means it is the older one.
    const auto order = compareCoreVersions(current, *previous);
    const auto news = order && *order < 0 ? CoreVersionNews::wentBack : CoreVersionNews::updated;
    return CoreVersionChange{news, current};
}

} // namespace tarvel
