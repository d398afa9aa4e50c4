/*
 * Probes the normal channel on a timer and returns to it once it answers. Each tick awaits the
 * probe and then does nothing, retires or falls back. m_busy keeps ticks from overlapping, and
 * m_fired, once set, blocks both start and tick for good.
 */
#include "data/dns_fallback/dns_fallback_auto_recovery.h"

#include "base/detached.h"

#include <utility>

namespace tarvel {

DnsFallbackAutoRecovery::DnsFallbackAutoRecovery(Probe probe, Failback failback, std::shared_ptr<Clock> clock,
                                                 Duration interval, StillServed stillServed)
    : m_probe(std::move(probe)), m_failback(std::move(failback)), m_stillServed(std::move(stillServed)),
      m_clock(std::move(clock)), m_interval(interval) {}

DnsFallbackAutoRecovery::~DnsFallbackAutoRecovery() = default;

void DnsFallbackAutoRecovery::start() {
    if (m_timer || m_fired) {
        return;
    }
    // Weak, because the object owns the timer: a strong capture in the callback could keep the
    // object alive through its own member.
    const std::weak_ptr<DnsFallbackAutoRecovery> weak = weak_from_this();
    m_timer = m_clock->periodic(m_interval, [weak] {
        if (auto self = weak.lock()) {
            runDetached([self] { return self->tick(); }, QStringLiteral("DNS fallback recovery"));
        }
    });
}

void DnsFallbackAutoRecovery::stop() { m_timer.reset(); }

QCoro::Task<void> DnsFallbackAutoRecovery::tick() {
    if (m_busy || m_fired) {
        co_return;
    }
    // The fall-back may outlast the provider that held this recovery.
    const auto self = shared_from_this();
    m_busy = true;
    try {
        auto probing = m_probe();
        const bool reachable = co_await probing;
        if (m_stillServed && !m_stillServed()) {
            // A Disconnect or a Quit came while the probe ran: nothing is brought back.
            m_fired = true;
            stop();
        } else if (reachable) {
            // Set before the fall-back is awaited, so one that throws is not tried again by a
            // later tick.
            m_fired = true;
            stop();
            auto falling = m_failback();
            co_await falling;
        }
    } catch (...) {
        m_busy = false;
        throw;
    }
    m_busy = false;
}

} // namespace tarvel
