#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace tarvel {

/// A routing mode that was saved and published but could not be applied to the running session;
/// the routing controls turn it into a message. Text: "Routing mode apply failed: " and the
/// cause's text.
class RoutingModeApplyException : public std::runtime_error {
public:
    RoutingModeApplyException(std::exception_ptr cause, const std::string& causeText);

    /// The failure of the apply, as it was thrown.
    [[nodiscard]] std::exception_ptr cause() const { return m_cause; }

private:
    std::exception_ptr m_cause;
};

} // namespace tarvel
