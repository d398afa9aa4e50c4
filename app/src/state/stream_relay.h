#pragma once

#include "base/stream.h"
#include "state/ref.h"

#include <exception>
#include <memory>

namespace tarvel::state {

/// A stream that starts with `current` and then passes on every item, error and the end of
/// `source`, so a listener never waits for the next change to learn the value. Forwarding stops
/// when the build of `ref` ends.
template <typename T>
Stream<T> relayStartingWith(const Ref& ref, T current, Stream<T> source) {
    struct Relay {
        explicit Relay(T value) : out(std::move(value)) {}
        StreamController<T> out;
        Subscription in;
    };
    auto relay = std::make_shared<Relay>(std::move(current));
    std::weak_ptr<Relay> weak = relay;
    relay->in = source.listen(
        [weak](const T& item) {
            if (auto r = weak.lock()) {
                r->out.add(item);
            }
        },
        [weak](std::exception_ptr error) {
            if (auto r = weak.lock()) {
                r->out.addError(error);
            }
        },
        [weak] {
            if (auto r = weak.lock()) {
                r->out.close();
            }
        });
    ref.onDispose([relay] { relay->in.cancel(); });
    return relay->out.stream();
}

} // namespace tarvel::state
