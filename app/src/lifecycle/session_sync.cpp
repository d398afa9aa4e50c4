#include "lifecycle/session_sync.h"

#include "data/logs/app_log_line.h"
#include "data/application/base_providers.h"
#include "data/session/connection_providers.h"
#include "data/dns_fallback/dns_fallback_providers.h"
#include "data/session/engine_providers.h"
#include "data/logs/event_log_sink_provider.h"
#include "data/failover/failover_providers.h"
#include "data/settings/stored_settings.h"
#include "data/notify/notification_localizations.h"
#include "data/notify/notify_providers.h"
#include "data/application/quit_flow.h"
#include "data/session/session_generation.h"
#include "data/subscriptions/subscription_providers.h"
#include "lifecycle/lifecycle_scope.h"

#include <utility>

namespace tarvel {

using state::Ref;
using namespace lifecycle_detail;

const state::Provider<SessionLifecycleTimings> sessionLifecycleTimingsProvider(
    "sessionLifecycleTimingsProvider", [](Ref) { return SessionLifecycleTimings{}; });

namespace {

template <typename P>
auto readOr(const Ref& ref, const P& provider, typename P::Value fallback) -> typename P::Value {
    try {
        return ref.read(provider);
    } catch (...) {
        return fallback;
    }
}

/// Waits until the event log has written every line logged so far (none without a log file).
QCoro::Task<void> settleEventLog(Ref ref) {
    const std::shared_ptr<EventLogSink> sink = readOr(ref, eventLogSinkProvider, nullptr);
    if (!sink) {
        co_return;
    }
    auto settling = sink->settle();
    co_await settling;
}

QString seconds(Duration d) {
    return QString::number(std::chrono::duration_cast<std::chrono::duration<double>>(d).count());
}

QCoro::Task<void> controllerDisconnect(Ref ref) {
    auto building = ref.future(connectionControllerProvider);
    const std::shared_ptr<ConnectionController> controller = co_await building;
    auto disconnecting = controller->disconnect();
    co_await disconnecting;
}

/// The emergency tunnel's carriers go with the session, before the process does.
QCoro::Task<void> stopTunnelCarriers(Ref ref) {
    if (!readOr(ref, dnsFallbackEngagedProvider, false)) {
        co_return;
    }
    auto building = ref.future(dnsFallbackControllerProvider);
    const std::shared_ptr<DnsFallbackController> fallback = co_await building;
    auto stopping = fallback->stopAll();
    co_await stopping;
    ref.notifier(dnsFallbackEngagedProvider)->set(false);
}

/// The session in any state but disconnected: a connect under way is withdrawn by the disconnect.
bool sessionUnderWay(const Ref& ref) {
    return readOr(ref, engineStateProvider, EngineState::disconnected) != EngineState::disconnected;
}

/// The disconnect of a quit and of a termination signal, then the tunnel's carriers, within the limit.
QCoro::Task<void> endSessionSteps(Ref ref) {
    auto disconnecting = controllerDisconnect(ref);
    co_await disconnecting;
    auto stopping = stopTunnelCarriers(ref);
    co_await stopping;
}

/// What a termination signal does before the exit: as a quit, the host state handed back first.
QCoro::Task<void> terminationSteps(Ref ref) {
    endSessionByUser(ref);
    auto releasing = releaseHostStateSteps(ref, QString::fromLatin1(kKilledReleaseReason));
    co_await releasing;
    // Whatever this run believes, the core is left holding no session with TUN on.
    auto ending = endSessionSteps(ref);
    co_await ending;
}

/// The quit's disconnect, given up after the limit so that a hung core cannot keep the
/// application from exiting.
QCoro::Task<void> boundedDisconnect(Ref ref, std::shared_ptr<Clock> clock, Duration limit) {
    auto disconnecting = finishWithin(endSessionSteps(ref), clock, limit);
    const bool finished = co_await disconnecting;
    if (!finished) {
        addAppLogLine(ref, QStringLiteral("vpn"),
                      QStringLiteral("Quit: the disconnect did not finish within ") + seconds(limit) +
                          QStringLiteral(" s; exiting without it"),
                      LogLevel::warning);
    }
}

QCoro::Task<void> quitSteps(Ref ref) {
    // The user's Quit wins over every step under way for the session.
    endSessionByUser(ref);
    try {
        const SessionLifecycleTimings timings = ref.read(sessionLifecycleTimingsProvider);
        const std::shared_ptr<Clock> clock = ref.read(wallClockProvider);
        const PlatformCapabilities capabilities = ref.read(platformCapabilitiesProvider);
        const bool dnsCapture = readOr(ref, dnsCaptureProvider, nullptr) != nullptr;
        QuitFlowOperations operations;
        operations.release = [ref] { return releaseHostStateSteps(ref, QString::fromLatin1(kQuitReleaseReason)); };
        operations.keepProtection = [ref]() -> QCoro::Task<bool> {
            auto loading = ref.future(keepProtectionOnQuitProvider);
            const bool keep = co_await loading;
            co_return keep;
        };
        // Read without waiting for the engine: an engine build that hangs must not hold up the exit.
        operations.outlives = [ref]() -> QCoro::Task<bool> { co_return ref.read(sessionOutlivesAppProvider); };
        operations.sessionUnderWay = [ref] {
            return sessionUnderWay(ref) || readOr(ref, dnsFallbackEngagedProvider, false);
        };
        operations.disconnect = [ref, clock, limit = timings.quitDisconnectLimit] {
            return boundedDisconnect(ref, clock, limit);
        };
        const QuitFlow flow(capabilities, std::move(operations), dnsCapture, clock, timings.quitReleaseLimit);
        auto running = flow.run();
        co_await running;
    } catch (...) {
        // The exit request is always answered with consent to exit.
    }
}

void notifyWith(const Ref& ref, const NotifyEvent& event, QString (AppLocalizations::*text)() const) {
    try {
        const AppLocalizations& catalogue = notificationLocalizations(ref);
        const Notify notify = ref.read(notifyProvider);
        notify(event, (catalogue.*text)());
    } catch (...) {
        // The graph is going away; nobody is left to tell.
    }
}

} // namespace

SessionSync::SessionSync(state::ProviderContainer& container, std::optional<TerminationSetup> termination)
    : m_ref(lifecycleRef(container)) {
    const Ref ref = m_ref;
    m_exitRegistration = registerAppExitHandler([ref] { return quitSteps(ref); });

    const bool captures = readOr(ref, dnsCaptureProvider, nullptr) != nullptr ||
                          readOr(ref, systemProxyCaptureProvider, nullptr) != nullptr;
    if (captures) {
        const SessionLifecycleTimings timings = readOr(ref, sessionLifecycleTimingsProvider, SessionLifecycleTimings{});
        TerminationSetup setup = termination ? std::move(*termination) : TerminationSetup{hostSignals(), {}};
        m_guard = std::make_unique<TerminationGuard>(
            [ref](const QString& line) { addAppLogLine(ref, QStringLiteral("core"), line, LogLevel::info); },
            [ref](const QString& line) { addAppLogLine(ref, QStringLiteral("core"), line, LogLevel::debug); },
            [ref] { return terminationSteps(ref); },
            timings.terminationReleaseLimit, std::move(setup.streams), std::move(setup.exit),
            readOr(ref, wallClockProvider, Clock::system()), [ref] { return settleEventLog(ref); });
        m_guard->install();
    }

    try {
        m_watches.push_back(container.listen(
            exitAnswersProvider, [ref](const std::optional<std::optional<bool>>& previous, const std::optional<bool>& next) {
                const std::optional<bool> before = previous ? *previous : std::nullopt;
                if (next == false && before != false) {
                    notifyWith(ref, notify_events::exitSilent, &AppLocalizations::eventExitSilent);
                }
            }));
        m_watches.push_back(
            container.listen(trafficBlockedProvider, [ref](const std::optional<bool>& previous, const bool& next) {
                if (!previous.value_or(false) || next) {
                    return;
                }
                if (readOr(ref, engineStateProvider, EngineState::disconnected) == EngineState::error) {
                    notifyWith(ref, notify_events::trafficUnprotected, &AppLocalizations::eventTrafficUnprotected);
                }
            }));
    } catch (...) {
        // A graph without a connection state has nothing to watch.
    }
}

SessionSync::~SessionSync() {
    m_watches.clear();
    if (m_guard) {
        auto disposing = m_guard->dispose();
        (void)disposing;
    }
    m_exitRegistration.reset();
}

QCoro::Task<void> SessionSync::onExitRequested() const { return quitSteps(m_ref); }

QCoro::Task<void> releaseHostStateFor(state::ProviderContainer& container, QString reason) {
    return releaseHostStateSteps(lifecycleRef(container), std::move(reason));
}

} // namespace tarvel
