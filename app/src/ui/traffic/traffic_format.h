#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace tarvel {

class AppLocalizations;

/// A byte count as a number, a space and a unit in base 1024: whole KB below 1 MiB, MB with one
/// decimal below 1 GiB, GB with one decimal above. Halves round up; "." in every language.
[[nodiscard]] QString formatTrafficBytes(const AppLocalizations& catalogue, std::int64_t bytes);

/// A rate in bytes per second as a decimal bit rate: whole Mbit/s from 10 Mbit/s, one decimal from
/// 1 Mbit/s, whole kbit/s below; "—" for none.
[[nodiscard]] QString formatTrafficSpeed(const AppLocalizations& catalogue, std::optional<std::int64_t> bytesPerSecond);

} // namespace tarvel
