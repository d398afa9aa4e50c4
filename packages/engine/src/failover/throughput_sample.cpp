#include "failover/throughput_sample.h"

namespace tarvel {

QString ThroughputSample::busiestNode() const {
    const std::pair<QString, NodeThroughput>* busiest = nullptr;
    for (const auto& entry : nodes) {
        if (!busiest || entry.second.connections > busiest->second.connections) {
            busiest = &entry;
        }
    }
    return busiest ? busiest->first : QString();
}

const NodeThroughput* ThroughputSample::node(const QString& name) const {
    for (const auto& [nodeName, throughput] : nodes) {
        if (nodeName == name) {
            return &throughput;
        }
    }
    return nullptr;
}

} // namespace tarvel
