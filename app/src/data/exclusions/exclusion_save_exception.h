#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace tarvel {

/// A save of bypass rules or excluded applications that failed; the screens show it.
/// Text: "Saving exclusions failed: " and the cause's text.
class ExclusionSaveException : public std::runtime_error {
public:
    ExclusionSaveException(std::exception_ptr cause, const std::string& causeText);

    /// The original failure, to rethrow or inspect.
    [[nodiscard]] std::exception_ptr cause() const { return m_cause; }
    [[nodiscard]] const std::string& causeText() const { return m_causeText; }

private:
    std::exception_ptr m_cause;
    std::string m_causeText;
};

} // namespace tarvel
