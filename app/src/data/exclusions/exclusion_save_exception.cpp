/*
 * Joins a fixed prefix and the cause's text into the message, keeping the cause itself for
 * callers.
 */
#include "data/exclusions/exclusion_save_exception.h"

namespace tarvel {

ExclusionSaveException::ExclusionSaveException(std::exception_ptr cause, const std::string& causeText)
    : std::runtime_error("Saving exclusions failed: " + causeText), m_cause(std::move(cause)), m_causeText(causeText) {}

} // namespace tarvel
