#pragma once

#include "data/logs/log_level.h"
#include "state/state.h"

#include <QString>

namespace tarvel {

/// Adds one line to the application log (`logStoreProvider`) under `category`, at `level`.
/// Never fails: a line that arrives after its provider's build ended is dropped.
void addAppLogLine(const state::Ref& ref, const QString& category, const QString& line,
                   LogLevel level = LogLevel::info);

} // namespace tarvel
