#include "connection/session_bytes.h"

namespace tarvel {

namespace {
std::int64_t baseFor(std::int64_t total, const std::optional<std::int64_t>& oldBase) {
    return oldBase && *oldBase <= total ? *oldBase : total;
}
} // namespace

SessionBytes foldSessionTraffic(const Traffic& frame, const SessionBytes& counters) {
    if (frame.upTotal && frame.downTotal) {
        const auto upBase = baseFor(*frame.upTotal, counters.upBase);
        const auto downBase = baseFor(*frame.downTotal, counters.downBase);
        return SessionBytes{*frame.upTotal - upBase, *frame.downTotal - downBase, upBase, downBase};
    }
    return SessionBytes{counters.up + frame.up, counters.down + frame.down, counters.upBase, counters.downBase};
}

} // namespace tarvel
