#include "vpn_engine/proxy_node.h"

#include <utility>

namespace tarvel {

ProxyNode ProxyNode::fromLastHistoryEntry(QString type, std::optional<std::int64_t> delay,
                                          std::optional<Timestamp> at) {
    ProxyNode node;
    node.type = std::move(type);
    if (delay && *delay > 0) {
        node.lastDelay = delay;
    }
    node.lastDelayAt = at;
    return node;
}

} // namespace tarvel
