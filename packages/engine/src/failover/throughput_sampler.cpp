#include "failover/throughput_sampler.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace tarvel {

namespace {

constexpr std::int64_t maxDelta = std::int64_t{1} << 62;

// The counters come from the core: one that went backwards counts 0, and a huge jump is capped.
std::int64_t counterDelta(std::int64_t now, std::int64_t before) {
    std::int64_t delta = 0;
    if (__builtin_sub_overflow(now, before, &delta)) {
        return now > before ? maxDelta : 0;
    }
    return std::clamp<std::int64_t>(delta, 0, maxDelta);
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return sum;
}

// Nearest integer, halves away from zero.
std::int64_t roundedRate(std::int64_t bytes, double seconds) {
    const double rate = static_cast<double>(bytes) / seconds;
    if (rate >= 9.2e18) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return std::llround(rate);
}

struct NodeAccumulator {
    std::int64_t downBytes = 0;
    std::int64_t connections = 0;
    QSet<QString> destinations;
};

} // namespace

ThroughputSampler::ThroughputSampler(FailoverPolicy policy) : m_policy(std::move(policy)) {}

std::optional<ThroughputSample> ThroughputSampler::sample(const ConnectionsSnapshot& snapshot, Timestamp time) {
    auto previous = std::exchange(m_previous, snapshot);
    auto previousAt = std::exchange(m_previousAt, time);
    if (!previous || !previousAt) {
        return std::nullopt;
    }
    const std::int64_t elapsedMillis = (time.micros() - previousAt->micros()) / 1000;
    const double elapsedSeconds = static_cast<double>(elapsedMillis) / 1000.0;
    if (elapsedSeconds <= 0.0) {
        return std::nullopt;
    }

    QHash<QString, const ConnectionInfo*> previousById;
    for (const auto& connection : previous->connections) {
        previousById.insert(connection.id, &connection);
    }

    std::vector<std::pair<QString, NodeAccumulator>> nodes;
    auto nodeEntry = [&nodes](const QString& name) -> NodeAccumulator& {
        for (auto& entry : nodes) {
            if (entry.first == name) {
                return entry.second;
            }
        }
        return nodes.emplace_back(name, NodeAccumulator{}).second;
    };

    std::int64_t totalDown = 0;
    std::int64_t totalUp = 0;
    std::int64_t newConnections = 0;
    for (const auto& connection : snapshot.connections) {
        auto& node = nodeEntry(connection.node());
        ++node.connections;
        node.destinations.insert(connection.host.isEmpty() ? connection.destinationIP : connection.host);
        const auto before = previousById.constFind(connection.id);
        if (before == previousById.constEnd()) {
            ++newConnections;
            continue;
        }
        const std::int64_t down = counterDelta(connection.download, (*before)->download);
        const std::int64_t up = counterDelta(connection.upload, (*before)->upload);
        node.downBytes = saturatingAdd(node.downBytes, down);
        totalDown = saturatingAdd(totalDown, down);
        totalUp = saturatingAdd(totalUp, up);
    }

    ThroughputSample result;
    result.time = time;
    const double decay = 1.0 - 0.2 * m_policy.peakDecay;
    for (auto& [name, node] : nodes) {
        const std::int64_t rate = roundedRate(node.downBytes, elapsedSeconds);
        const auto remembered = m_peaks.find(name);
        double peak = (remembered == m_peaks.end() ? 0.0 : remembered->second) * decay;
        if (static_cast<double>(rate) > peak) {
            peak = static_cast<double>(rate);
        }
        m_peaks[name] = peak;
        result.nodes.emplace_back(name, NodeThroughput{rate, node.connections, std::move(node.destinations), peak});
    }
    result.demand = roundedRate(totalUp, elapsedSeconds) >= m_policy.demandUploadBps ||
                    newConnections >= m_policy.demandNewConnections;
    result.totalDownRate = roundedRate(totalDown, elapsedSeconds);
    return result;
}

void ThroughputSampler::reset() {
    m_previous.reset();
    m_previousAt.reset();
    m_peaks.clear();
}

double ThroughputSampler::bestEverPeak() const {
    double best = 0.0;
    for (const auto& [name, peak] : m_peaks) {
        best = std::max(best, peak);
    }
    return best;
}

} // namespace tarvel
