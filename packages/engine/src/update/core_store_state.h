#pragma once

#include "base/yaml_json.h"
#include "update/core_version_meta.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace tarvel {

/// Which core versions the store holds and which of them is active, previous and pinned.
struct CoreStoreState {
    using Versions = std::vector<std::pair<QString, CoreVersionMeta>>;

    std::optional<QString> active;
    std::optional<QString> previous;
    std::optional<QString> pinnedVersion;
    /// Per version, in insertion order.
    Versions versions;

    bool operator==(const CoreStoreState&) const = default;

    /// The record of `version`, or none.
    [[nodiscard]] std::optional<CoreVersionMeta> metaFor(const QString& version) const;
    /// The recorded version texts, in order.
    [[nodiscard]] QStringList versionNames() const;

    [[nodiscard]] CoreStoreState withActive(std::optional<QString> value) const;
    /// Passing none clears the previous version.
    [[nodiscard]] CoreStoreState withPrevious(std::optional<QString> value) const;
    /// Passing none clears the pin.
    [[nodiscard]] CoreStoreState withPinnedVersion(std::optional<QString> value) const;
    /// Replaces the record of `version` in its place, or appends a new one.
    [[nodiscard]] CoreStoreState withVersion(const QString& version, CoreVersionMeta meta) const;
    [[nodiscard]] CoreStoreState withoutVersion(const QString& version) const;

    /// The "state.json" object: "active", "previous", "pinnedVersion" when set, then "versions".
    [[nodiscard]] Json toJson() const;
    /// Reads a "state.json" object leniently: values of the wrong type read as absent or as the
    /// default. Records under a name that is not a valid version folder name are skipped.
    [[nodiscard]] static CoreStoreState fromJson(const Json& json);
};

} // namespace tarvel
