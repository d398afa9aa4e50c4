#pragma once

#include <cstdint>

namespace tarvel {

/// A count of spans of work, such as sessions: a step takes the current ticket when it starts
/// and, after every wait, goes on only while its ticket is still the current one. Advancing ends
/// the span: every ticket taken before is stale from then on. Single-threaded, like the loop
/// that owns it.
class Generation {
public:
    using Ticket = std::uint64_t;

    [[nodiscard]] Ticket current() const { return m_value; }
    [[nodiscard]] bool isCurrent(Ticket ticket) const { return ticket == m_value; }
    /// Ends the current span; answers the ticket of the next one.
    Ticket advance() { return ++m_value; }

private:
    Ticket m_value = 0;
};

} // namespace tarvel
