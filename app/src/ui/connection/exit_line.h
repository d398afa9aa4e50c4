#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace tarvel {

class AppLocalizations;

/// The line under the status of a connected session: the direct route, the exit with its latency
/// when measured, "Protection unconfirmed" while only a probe target is known, else empty. Shown
/// only while connected; the tray leaves its exit row out when the line is empty.
[[nodiscard]] QString exitLineFor(const AppLocalizations& catalogue, const std::optional<QString>& exitNode,
                                  std::optional<std::int64_t> latencyMs, const std::optional<QString>& exitTarget);

} // namespace tarvel
