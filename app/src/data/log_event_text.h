#pragma once

#include "data/logs/log_entry.h"

#include <QString>

#include <optional>

namespace tarvel {

class AppLocalizations;

/// The text of a logged event in the catalogue's language, so the log shows events in the
/// language of the moment; none for an event it cannot word (the stored message is shown then).
[[nodiscard]] std::optional<QString> logEventTextOrNull(const AppLocalizations& catalogue, const QString& eventCode,
                                                        const LogEventParams& params);

} // namespace tarvel
