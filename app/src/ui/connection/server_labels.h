#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace tarvel {

class AppLocalizations;

/// A member name for display: any case of "DIRECT" reads "Direct — no VPN", others as they are.
[[nodiscard]] QString serverRowLabel(const AppLocalizations& catalogue, const QString& name);

/// One server row of the tray: the row label, then, for a rememberable exit only, its delay, "No
/// answer" and "Fastest" as they apply, joined by " · ". Only the exact pseudo-exit names count
/// as not rememberable, so "direct" still gets its delay.
[[nodiscard]] QString serverMenuLabel(const AppLocalizations& catalogue, const QString& name,
                                      std::optional<std::int64_t> delayMs, bool fastest, bool noAnswer);

} // namespace tarvel
