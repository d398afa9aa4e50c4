#pragma once

#include "base/stream.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace tarvel {

/// Listeners of a service's events, called in the order they subscribed. They live in a shared
/// block, so a subscription that outlives the set cancels nothing, and a listener that
/// unsubscribes (itself or another) while an event is delivered is simply skipped.
template <typename... Args>
class ListenerSet {
public:
    using Listener = std::function<void(Args...)>;

    [[nodiscard]] Subscription listen(Listener listener) {
        const int id = m_block->nextId++;
        m_block->byId.emplace(id, std::move(listener));
        std::weak_ptr<Block> weak = m_block;
        return Subscription([weak, id] {
            if (auto block = weak.lock()) {
                block->byId.erase(id);
            }
        });
    }

    [[nodiscard]] std::size_t size() const { return m_block->byId.size(); }

    void deliver(Args... args) const {
        auto block = m_block;
        std::vector<int> ids;
        ids.reserve(block->byId.size());
        for (const auto& [id, _] : block->byId) {
            ids.push_back(id);
        }
        for (int id : ids) {
            auto found = block->byId.find(id);
            if (found == block->byId.end()) {
                continue;
            }
            // A copy: the listener may end its own subscription while it runs.
            Listener listener = found->second;
            listener(args...);
        }
    }

private:
    struct Block {
        std::map<int, Listener> byId;
        int nextId = 0;
    };
    std::shared_ptr<Block> m_block = std::make_shared<Block>();
};

} // namespace tarvel
