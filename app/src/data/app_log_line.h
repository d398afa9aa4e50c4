#pragma once

#include "state/state.h"

#include <QString>

namespace tarvel {

/// Adds one line at level info to the application log, under `category`. Never fails: a line
/// that arrives after its provider ended is dropped.
void addAppLogLine(const state::Ref& ref, const QString& category, const QString& line);

} // namespace tarvel
