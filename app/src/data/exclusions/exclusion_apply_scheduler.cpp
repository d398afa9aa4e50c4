/*
 * Reconnects a running session when its exclusion lists have changed. A request marks work as
 * pending and restarts the debounce timer; the timer queues apply(), which checks the state and
 * hands over to reapply(). That composes a fresh configuration and, if it differs from the
 * session's, disconnects and connects again. The pending and busy flags carry changes that arrive
 * at a bad moment over to resume(), which runs after each attempt and on engine or profile events.
 * Disposal can happen during any wait, so m_disposed is tested again before further effects.
 */
#include "data/exclusions/exclusion_apply_scheduler.h"

#include "base/detached.h"
#include "data/logs/app_log_line.h"
#include "data/application/base_providers.h"
#include "data/session/connection_providers.h"
#include "data/session/engine_providers.h"
#include "data/exclusions/exclusion_providers.h"
#include "data/session/routing_mode_providers.h"
#include "data/session/session_config.h"
#include "data/session/session_generation.h"
#include "data/subscriptions/subscription_providers.h"

#include <QCoreApplication>

namespace tarvel {

ExclusionApplyScheduler::ExclusionApplyScheduler(state::Ref ref, std::shared_ptr<Clock> clock, Duration debounce)
    : m_ref(std::move(ref)), m_clock(std::move(clock)), m_debounce(debounce) {}

void ExclusionApplyScheduler::log(LogLevel level, const QString& line) const {
    addAppLogLine(m_ref, QStringLiteral("vpn"), line, level);
}

EngineState ExclusionApplyScheduler::engineState() const {
    return m_ref.read(engineStateProvider);
}

void ExclusionApplyScheduler::request() {
    if (m_disposed) {
        return;
    }
    // During a re-apply the engine may be disconnected by our own doing, so its state is not
    // consulted and the change is still recorded.
    if (!m_busy) {
        const EngineState state = engineState();
        if (state != EngineState::connected && state != EngineState::connecting) {
            return;
        }
    }
    m_pending = true;
    // Dropping the old timer restarts the wait: with 1500 ms, requests at 0, 500 and 1000 ms lead
    // to one apply at about 2500 ms.
    m_timer.reset();
    arm();
}

void ExclusionApplyScheduler::arm() {
    // Each arming takes a new number, so an apply already queued by an earlier timer finds a
    // mismatch and does nothing.
    const std::uint64_t generation = ++m_timerGeneration;
    std::weak_ptr<ExclusionApplyScheduler> weak = weak_from_this();
    m_timer = m_clock->singleShot(m_debounce, [weak, generation] {
        // Run on the next turn: the apply drops the timer, which must not happen inside its own
        // callback.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, generation] {
                auto self = weak.lock();
                if (self && self->m_timerGeneration == generation) {
                    startDetached(self->apply(), QStringLiteral("exclusion re-apply"));
                }
            },
            Qt::QueuedConnection);
    });
}

void ExclusionApplyScheduler::resume() {
    // A timer still running will do the work itself, so it is not restarted here.
    if (!m_disposed && m_pending && !m_busy && !m_timer && engineState() == EngineState::connected) {
        arm();
    }
}

void ExclusionApplyScheduler::dispose() {
    m_disposed = true;
    m_timer.reset();
    // Resetting the timer does not recall an apply already in the event queue; the new number
    // does.
    ++m_timerGeneration;
}

QCoro::Task<void> ExclusionApplyScheduler::apply() {
    auto self = shared_from_this();
    // Cleared before the checks below, because resume() refuses to arm while a timer is held.
    m_timer.reset();
    if (m_disposed || !m_pending || m_busy) {
        co_return;
    }
    // Leaves m_pending set, as does the missing profile below, so that resume() can pick the work
    // up later.
    if (engineState() != EngineState::connected) {
        co_return;
    }
    std::optional<SubscriptionProfile> profile = m_ref.read(connectedProfileProvider);
    if (!profile) {
        co_return;
    }
    m_busy = true;
    // Cleared before the work starts, so a request made during it sets the flag again and is not
    // lost.
    m_pending = false;
    try {
        auto reapplying = reapply(std::move(*profile));
        co_await reapplying;
    } catch (...) {
        if (!m_disposed) {
            log(LogLevel::warning, QStringLiteral("Could not apply saved exclusions: ") + detail::describeCurrentException());
        }
    }
    // Must come before resume(), which does nothing while busy. A failed attempt is not repeated
    // by itself, since m_pending was already cleared.
    m_busy = false;
    resume();
}

QCoro::Task<void> ExclusionApplyScheduler::reapply(SubscriptionProfile profile) {
    // Taken before the first wait, so that the replacement below is checked against the session
    // this work began with.
    const SessionGeneration::Ticket served = sessionTicket(m_ref);
    auto controllerWait = m_ref.future(connectionControllerProvider);
    std::shared_ptr<ConnectionController> controller = co_await controllerWait;
    auto modeWait = m_ref.future(routingModeProvider);
    const RoutingMode mode = co_await modeWait;
    auto listsWait = currentUserExclusions(m_ref);
    const UserExclusions lists = co_await listsWait;
    if (m_disposed) {
        co_return;
    }
    auto composing = composeSessionConfigOnWorker(profile.rawYaml, lists.rules, lists.apps, lists.exclusion);
    const QString configuration = co_await composing;
    if (m_disposed) {
        co_return;
    }
    // The waits above may have outlived the session or seen another profile connected. The
    // composed text is then of no use, and the work goes back to pending.
    if (m_ref.read(connectedProfileIdProvider) != std::optional<QString>(profile.id) ||
        engineState() != EngineState::connected) {
        m_pending = true;
        co_return;
    }
    if (controller->sessionConfiguration() == std::optional<QString>(configuration)) {
        // The session was connected with these very lists: nothing to re-apply.
        co_return;
    }
    std::optional<SessionGeneration::Replacement> replacement =
        SessionGeneration::replace(m_ref.read(sessionGenerationProvider), served);
    if (!replacement) {
        logStaleSessionStep(m_ref, QStringLiteral("Exclusion re-apply"));
        co_return;
    }
    // From here on the ticket of the replacement counts, not the one taken at the start.
    const SessionGeneration::Ticket ticket = replacement->ticket();
    auto disconnecting = controller->disconnect();
    co_await disconnecting;
    if (m_disposed) {
        co_return;
    }
    if (!sessionStillServed(m_ref, ticket)) {
        // The user stopped meanwhile; their next connect composes the lists afresh.
        logStaleSessionStep(m_ref, QStringLiteral("Exclusion re-apply"));
        co_return;
    }
    auto connecting = controller->connect(configuration, mode);
    co_await connecting;
    if (m_disposed) {
        co_return;
    }
    // Reached only when connect did not throw; a failure goes to the handler in apply() instead.
    m_ref.notifier(connectedProfileIdProvider)->set(profile.id);
    log(LogLevel::info, QStringLiteral("Applied %1 site and %2 app exclusion(s)").arg(lists.rules.size()).arg(lists.apps.size()));
}

std::shared_ptr<ExclusionApplyScheduler> makeExclusionApplyScheduler(state::Ref ref, Duration debounce) {
    auto scheduler = std::make_shared<ExclusionApplyScheduler>(ref, ref.read(wallClockProvider), debounce);
    // This callback owns the scheduler, whereas the listeners below hold it weakly and do not
    // prolong its life.
    ref.onDispose([scheduler] { scheduler->dispose(); });
    std::weak_ptr<ExclusionApplyScheduler> weak = scheduler;
    ref.listen(engineStateProvider, [weak](const std::optional<EngineState>& previous, const EngineState& next) {
        auto s = weak.lock();
        // Reacts to the change into connected, not to a repeated report of it.
        if (s && next == EngineState::connected && previous != next) {
            s->resume();
        }
    });
    ref.listen(connectedProfileProvider,
               [weak](const std::optional<std::optional<SubscriptionProfile>>&, const std::optional<SubscriptionProfile>& next) {
                   auto s = weak.lock();
                   if (s && next) {
                       s->resume();
                   }
               });
    return scheduler;
}

} // namespace tarvel
