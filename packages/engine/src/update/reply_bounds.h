#pragma once

#include "base/clock.h"

#include <memory>

class QNetworkReply;

namespace tarvel {

/// Bounds one network reply in time: it is aborted when nothing arrives for `stall`, or when it
/// has not finished within `overall`. A stalled or endless host then fails the request instead of
/// holding its caller for good. Lives as long as the wait for the reply; destroying it cancels
/// both timers.
class ReplyBounds {
public:
    ReplyBounds(QNetworkReply* reply, std::shared_ptr<Clock> clock, Duration stall, Duration overall);
    ~ReplyBounds();
    ReplyBounds(const ReplyBounds&) = delete;
    ReplyBounds& operator=(const ReplyBounds&) = delete;

    /// Whether one of the bounds ended the reply.
    [[nodiscard]] bool timedOut() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace tarvel
