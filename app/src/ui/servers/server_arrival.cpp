/*
 * Decides which group's card opens by itself and whether it is due for measuring, from the
 * arguments alone.
 */
#include "ui/servers/server_arrival.h"

namespace tarvel {

std::optional<QString> groupToOpenOnArrival(const QList<ProxyGroup>& groups, const std::optional<QString>& exitNode) {
    if (groups.size() == 1) {
        return groups.front().name;
    }
    if (!exitNode || exitNode->isEmpty()) {
        return std::nullopt;
    }
    for (const auto& group : groups) {
        if (group.now == *exitNode) {
            return group.name;
        }
    }
    return std::nullopt;
}

bool shouldMeasureOnArrival(const std::optional<Timestamp>& lastMeasuredAt, bool opensOnArrival, const Clock& clock,
                            Duration staleAfter) {
    if (!opensOnArrival) {
        return false;
    }
    if (!lastMeasuredAt) {
        return true;
    }
    // The bound is inclusive: at 60 s, an age of 60,000,000 microseconds is due and 59,999,999 is
    // not.
    return clock.now().micros() - lastMeasuredAt->micros() >= staleAfter.count();
}

} // namespace tarvel
