#pragma once

#include "update/core_release.h"
#include "update/core_update_phase.h"

#include <QString>

#include <optional>

namespace tarvel {

/// What the core updater is doing, as the settings screen shows it.
struct CoreUpdateState {
    CoreUpdatePhase phase = CoreUpdatePhase::idle;
    /// 0 when a download starts; none otherwise (downloads report no progress).
    std::optional<double> progress;
    /// The release concerned.
    std::optional<CoreRelease> release;
    /// Set only with `failed`: "digestMismatch", "healthCheckFailed", a catalogue kind's name, ...
    std::optional<QString> errorCode;

    bool operator==(const CoreUpdateState&) const = default;

    /// A state of `phase` about `release` (none by default), with nothing else.
    [[nodiscard]] static CoreUpdateState of(CoreUpdatePhase phase, std::optional<CoreRelease> release = std::nullopt);
    /// `failed` with the code.
    [[nodiscard]] static CoreUpdateState failure(QString errorCode, std::optional<CoreRelease> release = std::nullopt);
};

} // namespace tarvel
