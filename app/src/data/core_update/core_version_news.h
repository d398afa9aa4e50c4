#pragma once

#include <QString>

#include <optional>

namespace tarvel {

/// How the core version changed since the last connect.
enum class CoreVersionNews { updated, wentBack };

/// The news together with the version it is about.
struct CoreVersionChange {
    CoreVersionNews news = CoreVersionNews::updated;
    QString version;

    bool operator==(const CoreVersionChange&) const = default;
};

/// News only when both versions are known, not empty and differ: an older current version went back,
/// anything else (also a version text that does not parse) counts as an update. The first version
/// ever seen gives none.
[[nodiscard]] std::optional<CoreVersionChange> coreVersionNews(const std::optional<QString>& previous,
                                                               const QString& current);

} // namespace tarvel
