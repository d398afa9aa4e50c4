#pragma once

#include "base/clock.h"
#include "connection_routing/destination_traffic.h"
#include "state/state.h"

#include <QList>

#include <chrono>
#include <cstdint>
#include <memory>

namespace tarvel {

/// The open connections grouped per destination, polled from the engine at once and every
/// `interval` while a session is connected; an empty list otherwise. A poll answering after the
/// poll was stopped (a disconnect, the provider's end) is dropped, so no stale rows come back.
class ActiveConnectionsNotifier : public state::Notifier<QList<DestinationTraffic>> {
public:
    explicit ActiveConnectionsNotifier(Duration interval = std::chrono::seconds(2));

    QList<DestinationTraffic> build() override;

private:
    void start();
    void stop();
    void pollNow();
    QCoro::Task<void> poll(std::uint64_t generation);

    Duration m_interval;
    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<TimerHandle> m_timer;
    // Bumped on every stop: a poll of an older generation answers too late.
    std::uint64_t m_generation = 0;
};

} // namespace tarvel
