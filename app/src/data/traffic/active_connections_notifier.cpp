/*
 * Publishes the engine's open connections, grouped by destination, for as long as the session is
 * connected. The connection flag starts and stops a periodic timer; each tick launches a detached
 * poll that awaits the engine, asks it for a snapshot and sets the state. A generation number,
 * shared by the stopping code and the polls, ties an answer to the run that asked for it.
 */
#include "data/traffic/active_connections_notifier.h"

#include "base/detached.h"
#include "base/stream.h"
#include "data/application/base_providers.h"
#include "data/session/connection_providers.h"
#include "data/session/engine_providers.h"

namespace tarvel {

ActiveConnectionsNotifier::ActiveConnectionsNotifier(Duration interval) : m_interval(interval) {}

QList<DestinationTraffic> ActiveConnectionsNotifier::build() {
    m_clock = ref().read(wallClockProvider);
    std::weak_ptr<ActiveConnectionsNotifier> weak = sharedSelf<ActiveConnectionsNotifier>();
    ref().listen(isConnectedProvider, [weak](const std::optional<bool>&, const bool& connected) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        if (connected) {
            self->start();
        } else {
            self->stop();
            self->setState({});
        }
    });
    ref().onDispose([weak] {
        if (auto self = weak.lock()) {
            self->stop();
        }
    });
    if (ref().read(isConnectedProvider)) {
        // The first poll waits for the build to publish its empty list.
        detail::postToEventLoop([weak] {
            // The listener may have started polling before this turn comes; a set timer shows
            // that, and starting again would discard the poll under way.
            if (auto self = weak.lock(); self && self->mounted() && !self->m_timer) {
                self->start();
            }
        });
    }
    return {};
}

void ActiveConnectionsNotifier::start() {
    stop();
    std::weak_ptr<ActiveConnectionsNotifier> weak = sharedSelf<ActiveConnectionsNotifier>();
    m_timer = m_clock->periodic(m_interval, [weak] {
        if (auto self = weak.lock()) {
            self->pollNow();
        }
    });
    pollNow();
}

void ActiveConnectionsNotifier::stop() {
    m_timer.reset();
    ++m_generation;
}

void ActiveConnectionsNotifier::pollNow() {
    startDetached(poll(m_generation), QStringLiteral("connections poll"));
}

QCoro::Task<void> ActiveConnectionsNotifier::poll(std::uint64_t generation) {
    // Keeps the notifier alive across both awaits, since the timer's callback holds only a weak
    // reference.
    auto self = sharedSelf<ActiveConnectionsNotifier>();
    try {
        auto waiting = ref().future(engineProvider);
        std::shared_ptr<VpnEngine> engine = co_await waiting;
        auto asking = engine->connections();
        const std::optional<ConnectionsSnapshot> snapshot = co_await asking;
        if (generation != m_generation || !mounted()) {
            co_return;
        }
        // No snapshot empties the list, whereas an exception keeps the last rows.
        setState(snapshot ? groupConnections(snapshot->connections) : QList<DestinationTraffic>());
    } catch (...) {
        // A failed poll leaves the list as it was.
    }
}

} // namespace tarvel
