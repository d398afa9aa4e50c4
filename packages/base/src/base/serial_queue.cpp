#include "base/serial_queue.h"

#include "base/stream.h"

namespace tarvel {

void SerialQueue::handOver(const std::shared_ptr<State>& state) {
    if (state->waiters.empty()) {
        state->busy = false;
        return;
    }
    auto next = state->waiters.front();
    state->waiters.pop_front();
    // Resume the next operation from the event loop, not from inside the finishing one's frame,
    // so a long queue never nests coroutine frames on the stack.
    detail::postToEventLoop([next] { next.resume(); });
}

} // namespace tarvel
