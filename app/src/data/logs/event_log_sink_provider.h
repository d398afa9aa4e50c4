#pragma once

#include "data/logs/event_log_sink.h"
#include "state/provider.h"

#include <memory>

namespace tarvel {

/// The file behind the application log: none unless the entry fixes one at the root.
extern const state::Provider<std::shared_ptr<EventLogSink>> eventLogSinkProvider;

} // namespace tarvel
