#pragma once

#include <QString>

#include <optional>

namespace tarvel {

class AppLocalizations;

/// The user's text for an engine error code (exact comparison); any other code, or none, gives
/// the general hint. `trafficHeld` (the fail-closed block holds traffic) only changes the text of
/// "tunnel_dropped".
[[nodiscard]] QString connectionErrorText(const AppLocalizations& catalogue, const std::optional<QString>& code,
                                          bool trafficHeld);

} // namespace tarvel
