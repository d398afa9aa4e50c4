#pragma once

#include "data/traffic/traffic_history_state.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <cstdint>

namespace tarvel {

/// The samples the chart draws, with the generation of the build that made them: two series are
/// the same when their generations are, so the painter never compares the samples themselves.
class TrafficSeries {
    Q_GADGET
    QML_VALUE_TYPE(trafficSeries)
    Q_PROPERTY(int count READ count CONSTANT)

public:
    TrafficSeries() = default;
    TrafficSeries(QList<TrafficSample> samples, std::uint64_t generation)
        : m_samples(std::move(samples)), m_generation(generation) {}

    [[nodiscard]] const QList<TrafficSample>& samples() const { return m_samples; }
    [[nodiscard]] std::uint64_t generation() const { return m_generation; }
    [[nodiscard]] int count() const { return static_cast<int>(m_samples.size()); }

    bool operator==(const TrafficSeries& other) const { return m_generation == other.m_generation; }

private:
    QList<TrafficSample> m_samples;
    std::uint64_t m_generation = 0;
};

} // namespace tarvel

Q_DECLARE_METATYPE(tarvel::TrafficSeries)
