/*
 * Puts the cause's text into the message and keeps the original exception for handlers to rethrow.
 */
#include "data/session/routing_mode_apply_exception.h"

namespace tarvel {

RoutingModeApplyException::RoutingModeApplyException(std::exception_ptr cause, const std::string& causeText)
    : std::runtime_error("Routing mode apply failed: " + causeText), m_cause(std::move(cause)) {}

} // namespace tarvel
