/*
 * Yields a null pointer by default, which LogNotifier tests before handing anything to disk.
 */
#include "data/logs/event_log_sink_provider.h"

namespace tarvel {

const state::Provider<std::shared_ptr<EventLogSink>> eventLogSinkProvider{
    "eventLogSinkProvider", [](state::Ref) { return std::shared_ptr<EventLogSink>(); }};

} // namespace tarvel
