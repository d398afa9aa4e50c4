/*
 * Wires failover, the DNS tunnel and the way back from it into the application's providers. A
 * connected session gets a failover controller, whose steps first try another server and then
 * engage the tunnel. An automatic engagement starts a recovery loop that probes the normal channel
 * and, once it is open, takes the tunnel down and reconnects the active profile. The engaged and
 * manual flags tie these parts together: listeners on them start and stop the recovery. Session
 * tickets guard the steps across their waits, so work begun for one session does not act on a
 * later one.
 */
#include "data/failover/failover_providers.h"

#include "base/detached.h"
#include "connection/exit_choice.h"
#include "data/logs/app_log_line.h"
#include "data/application/base_providers.h"
#include "data/settings/capture_mode_notifier.h"
#include "data/session/connection_providers.h"
#include "data/dns_fallback/dns_fallback_providers.h"
#include "data/session/engine_providers.h"
#include "data/dns_fallback/normal_channel_probe.h"
#include "data/session/routing_mode_providers.h"
#include "data/session/session_config.h"
#include "data/subscriptions/subscription_providers.h"
#include "platform/host_seams.h"
#include "transport/dnstt_process_carrier.h"

namespace tarvel {

namespace {

// The controllers' callbacks are plain functions over values (never coroutine lambdas), so every
// coroutine frame owns what it uses.

QCoro::Task<std::optional<ConnectionsSnapshot>> fetchConnections(state::Ref ref) {
    // Any failure becomes "no snapshot", which makes the failover cycle end without judging the
    // route.
    try {
        auto waiting = ref.future(engineProvider);
        std::shared_ptr<VpnEngine> engine = co_await waiting;
        auto fetching = engine->connections();
        std::optional<ConnectionsSnapshot> snapshot = co_await fetching;
        co_return snapshot;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<bool> probeNode(state::Ref ref, QString node) {
    try {
        auto waiting = ref.future(engineProvider);
        std::shared_ptr<VpnEngine> engine = co_await waiting;
        auto testing = engine->testLatency(node);
        const std::optional<std::int64_t> delay = co_await testing;
        // Having a delay at all is what counts: a delay of 0 is an answer, no value is a failed
        // test.
        co_return delay.has_value();
    } catch (...) {
        co_return false;
    }
}

using Ticket = SessionGeneration::Ticket;

/// Whether the session of `ticket` is still served; a step that finds it not logs so, once.
bool stillServedOrLog(const state::Ref& ref, Ticket ticket, const QString& step) {
    if (sessionStillServed(ref, ticket)) {
        return true;
    }
    logStaleSessionStep(ref, step);
    return false;
}

/// The session a fresh failover controller watches is the one connected now.
std::shared_ptr<FailoverController> makeFailoverController(const state::Ref& ref) {
    // Taken once, when the controller is made. The callbacks below carry this copy, so they stop
    // acting when another session takes over instead of adopting it.
    const Ticket ticket = sessionTicket(ref);
    return std::make_shared<FailoverController>(
        ref.read(dnsFallbackTimingsProvider).policy, [ref] { return fetchConnections(ref); },
        [ref](QString node) { return probeNode(ref, std::move(node)); },
        [ref, ticket] { return tryAlternateNode(ref, ticket); },
        [ref, ticket] { return autoEngageEmergency(ref, ticket); },
        [ref] { return ref.read(dnsFallbackEngagedProvider); }, [ref] { return ref.read(exitAnswersProvider); },
        [ref](const ChannelHealth& health) { ref.notifier(channelHealthProvider)->set(health); },
        ref.read(wallClockProvider),
        [ref, ticket] { return stillServedOrLog(ref, ticket, QStringLiteral("Failover")); });
}

/// The engagement's hold on the session: its ticket, moved on to the tunnel session's when the
/// engagement takes the normal one down.
DnsFallbackSessionHold engagementHold(const state::Ref& ref, std::shared_ptr<Ticket> ticket) {
    DnsFallbackSessionHold hold;
    // The ticket is read through the shared pointer at each call, so after a replacement this asks
    // about the tunnel session, not the one taken down.
    hold.stillServed = [ref, ticket] { return sessionStillServed(ref, *ticket); };
    hold.replace = [ref, ticket]() -> std::shared_ptr<void> {
        std::shared_ptr<SessionGeneration> generation;
        try {
            generation = ref.read(sessionGenerationProvider);
        } catch (...) {
            return nullptr;
        }
        std::optional<SessionGeneration::Replacement> replacement = SessionGeneration::replace(generation, *ticket);
        // Null tells the engagement that its session could not be replaced; the ticket is then
        // left as it was.
        if (!replacement) {
            return nullptr;
        }
        *ticket = replacement->ticket();
        // Stored as void so that the engagement can keep the replacement alive without knowing its
        // type; the shared pointer still runs the right destructor.
        return std::make_shared<SessionGeneration::Replacement>(std::move(*replacement));
    };
    return hold;
}

QCoro::Task<void> endTunnelSession(state::Ref ref) {
    auto waiting = ref.future(dnsFallbackControllerProvider);
    std::shared_ptr<DnsFallbackController> controller = co_await waiting;
    // An engagement or a fall-back is disconnecting the session itself.
    if (controller->busy()) {
        co_return;
    }
    auto stopping = controller->stopAll();
    co_await stopping;
    // Engaged is cleared before manual. The other way round, the recovery's listener could see an
    // engaged tunnel that is not manual and start a recovery for a session that has ended.
    ref.notifier(dnsFallbackEngagedProvider)->set(false);
    ref.notifier(dnsFallbackManualProvider)->set(false);
}

} // namespace

const state::Provider<DnsFallbackTimings> dnsFallbackTimingsProvider{
    "dnsFallbackTimingsProvider", [](state::Ref) { return DnsFallbackTimings{}; }};

const state::Provider<DnsFallbackController::CarrierFactory> dnsTunnelCarrierFactoryProvider{
    "dnsTunnelCarrierFactoryProvider", [](state::Ref) -> DnsFallbackController::CarrierFactory {
        // Each call makes a new carrier and resolves the executable's path again.
        return []() -> std::shared_ptr<DnsTunnelTransport> {
            return std::make_shared<DnsttProcessCarrier>(resolveDnsttExePath());
        };
    }};

const state::FutureProvider<std::shared_ptr<DnsFallbackController>> dnsFallbackControllerProvider{
    "dnsFallbackControllerProvider", [](state::Ref ref) -> QCoro::Task<std::shared_ptr<DnsFallbackController>> {
        auto factory = ref.watch(dnsTunnelCarrierFactoryProvider);
        auto resolvers = ref.watch(systemDnsResolversProvider);
        auto waiting = ref.watchFuture(connectionControllerProvider);
        std::shared_ptr<ConnectionController> connection = co_await waiting;
        co_return std::make_shared<DnsFallbackController>(std::move(factory), std::move(connection),
                                                          std::move(resolvers));
    }};

const state::Provider<std::shared_ptr<FailoverController>> failoverControllerProvider{
    "failoverControllerProvider", [](state::Ref ref) -> std::shared_ptr<FailoverController> {
        // A shared slot, not just a shared controller: the listener fills it later, and the
        // dispose callback must see what it holds by then.
        auto held = std::make_shared<std::shared_ptr<FailoverController>>();
        ref.onDispose([held] {
            if (*held) {
                (*held)->stop();
                held->reset();
            }
        });
        ref.listen(
            isConnectedProvider,
            [ref, held](const std::optional<bool>&, const bool& connected) {
                if (connected) {
                    // A repeated "connected" keeps the running controller. After a disconnect the
                    // slot is empty, so the next session gets a new controller with its own ticket
                    // and tier.
                    if (!*held) {
                        *held = makeFailoverController(ref);
                        (*held)->start();
                    }
                } else if (*held) {
                    (*held)->stop();
                    held->reset();
                }
            },
            true);
        // What the slot holds at this moment, which is null when no session is connected.
        return *held;
    }};

const state::Provider<state::NoValue> dnsFallbackSessionScopeProvider{
    "dnsFallbackSessionScopeProvider", [](state::Ref ref) {
        ref.listen(isConnectedProvider, [ref](const std::optional<bool>&, const bool& connected) {
            // An ordinary disconnect has no tunnel to stop. The listener cannot wait, so the
            // stopping runs detached.
            if (!connected && ref.read(dnsFallbackEngagedProvider)) {
                runDetached([ref] { return endTunnelSession(ref); }, QStringLiteral("DNS fallback session end"));
            }
        });
        return state::NoValue();
    }};

const state::Provider<std::shared_ptr<DnsFallbackAutoRecovery>> dnsFallbackAutoRecoveryProvider{
    "dnsFallbackAutoRecoveryProvider", [](state::Ref ref) -> std::shared_ptr<DnsFallbackAutoRecovery> {
        auto held = std::make_shared<std::shared_ptr<DnsFallbackAutoRecovery>>();
        ref.onDispose([held] {
            if (*held) {
                (*held)->stop();
                held->reset();
            }
        });
        auto sync = [ref, held] {
            // Only a tunnel that was engaged automatically is left automatically. With engaged and
            // manual both true no recovery runs, and the user's choice stands.
            const bool wanted = ref.read(dnsFallbackEngagedProvider) && !ref.read(dnsFallbackManualProvider);
            if (wanted && !*held) {
                // It serves the tunnel session that carries the traffic now.
                const Ticket ticket = sessionTicket(ref);
                *held = std::make_shared<DnsFallbackAutoRecovery>(
                    [ref] { return probeNormalChannel(ref); }, [ref, ticket] { return failbackToNormal(ref, ticket); },
                    ref.read(wallClockProvider), ref.read(dnsFallbackTimingsProvider).recoveryInterval,
                    [ref, ticket] { return stillServedOrLog(ref, ticket, QStringLiteral("DNS fallback recovery")); });
                (*held)->start();
            } else if (!wanted && *held) {
                (*held)->stop();
                held->reset();
            }
        };
        // Both flags lead to the same sync, which compares what is wanted with what is held, so
        // repeated calls change nothing. Only this listener asks for a first call at once; one is
        // enough to cover a tunnel already engaged.
        ref.listen(dnsFallbackEngagedProvider, [sync](const std::optional<bool>&, const bool&) { sync(); }, true);
        ref.listen(dnsFallbackManualProvider, [sync](const std::optional<bool>&, const bool&) { sync(); });
        return *held;
    }};

QCoro::Task<bool> tryAlternateNode(state::Ref ref, std::optional<Ticket> given) {
    try {
        // The ticket is settled before the first wait; taken later, it could belong to a session
        // that began meanwhile.
        const Ticket ticket = given ? *given : sessionTicket(ref);
        auto controllerWait = ref.future(connectionControllerProvider);
        std::shared_ptr<ConnectionController> controller = co_await controllerWait;
        auto engineWait = ref.future(engineProvider);
        std::shared_ptr<VpnEngine> engine = co_await engineWait;
        // Both waits above can outlast the session, so this comes right before the node is
        // switched.
        if (!sessionStillServed(ref, ticket)) {
            co_return false;
        }
        // The callback must not keep the connection controller alive; if it is gone by then, the
        // notice is skipped.
        const std::weak_ptr<ConnectionController> weak = controller;
        auto switching = switchToBestAlternate(
            engine, [ref](const QString& line) { addAppLogLine(ref, QStringLiteral("routing"), line); },
            [weak] {
                if (auto c = weak.lock()) {
                    c->exitSwitched();
                }
            });
        const bool switched = co_await switching;
        co_return switched;
    } catch (...) {
        // A failure reads as "not switched", so the failover goes on to the tunnel.
        co_return false;
    }
}

QCoro::Task<bool> autoEngageEmergency(state::Ref ref, std::optional<Ticket> given) {
    try {
        // Shared with the engagement's hold, which moves it on to the tunnel session's ticket
        // while engage runs.
        const auto ticket = std::make_shared<Ticket>(given ? *given : sessionTicket(ref));
        const std::optional<std::optional<DnsTunnelConfig>> stored = ref.read(dnsTunnelConfigProvider).value();
        // There are two layers: the outer one is empty when the provider has no value, the inner
        // one when that value holds no tunnel configuration. Either way there is nothing to
        // engage.
        if (!stored || !*stored) {
            co_return false;
        }
        const DnsTunnelConfig config = **stored;
        if (!ref.read(platformCapabilitiesProvider).tunnelOnly) {
            const std::optional<std::optional<CaptureMode>> mode = ref.read(captureModeProvider).value();
            // A mode already at tun needs no change and no helper check. Otherwise the helper must
            // exist and be healthy before the mode is changed, so a refusal leaves the user's
            // setting alone.
            if (!mode || *mode != std::optional<CaptureMode>(CaptureMode::tun)) {
                std::shared_ptr<HelperService> helper = ref.read(helperServiceProvider);
                if (!helper) {
                    co_return false;
                }
                auto checking = helper->health();
                const bool healthy = co_await checking;
                if (!healthy || !sessionStillServed(ref, *ticket)) {
                    co_return false;
                }
                auto setting = ref.notifier(captureModeProvider)->set(CaptureMode::tun);
                co_await setting;
            }
        }
        auto waiting = ref.future(dnsFallbackControllerProvider);
        std::shared_ptr<DnsFallbackController> controller = co_await waiting;
        // The controller may have taken a while to come; an engagement for an ended session would
        // bring up a tunnel nobody asked for.
        if (!sessionStillServed(ref, *ticket)) {
            co_return false;
        }
        auto engaging = controller->engage(config, engagementHold(ref, ticket));
        co_await engaging;
        // If engage replaced the session, the ticket is by now the tunnel session's. A copy of the
        // old ticket would fail here after every such replacement.
        if (!sessionStillServed(ref, *ticket)) {
            co_return false;
        }
        // Manual is cleared first, so the recovery's listener already sees an automatic tunnel
        // when engaged turns true.
        ref.notifier(dnsFallbackManualProvider)->set(false);
        ref.notifier(dnsFallbackEngagedProvider)->set(true);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> probeNormalChannel(state::Ref ref) {
    std::optional<DnsTunnelConfig> config;
    std::chrono::milliseconds timeout{};
    try {
        const auto stored = ref.read(dnsTunnelConfigProvider).value();
        // With no stored value the probe still runs, with an empty configuration.
        if (stored) {
            config = *stored;
        }
        timeout = ref.read(dnsFallbackTimingsProvider).probeTimeout;
    } catch (...) {
        co_return false;
    }
    auto probing = probeNormalChannelDirect(std::move(config), timeout);
    const bool open = co_await probing;
    co_return open;
}

QCoro::Task<void> failbackToNormal(state::Ref ref, std::optional<Ticket> given) {
    const QString step = QStringLiteral("DNS fallback recovery");
    const Ticket served = given ? *given : sessionTicket(ref);
    auto fallbackWait = ref.future(dnsFallbackControllerProvider);
    std::shared_ptr<DnsFallbackController> fallback = co_await fallbackWait;
    // The fall-back puts a session of its own in the tunnel's place.
    std::optional<SessionGeneration::Replacement> replacement =
        SessionGeneration::replace(ref.read(sessionGenerationProvider), served);
    // The session to leave is no longer the one running, so its tunnel is not touched and nothing
    // is reconnected.
    if (!replacement) {
        logStaleSessionStep(ref, step);
        co_return;
    }
    // From here on the replacement's ticket is the one to check; the served one stands for the
    // session being taken down.
    const Ticket ticket = replacement->ticket();
    auto disengaging = fallback->disengage();
    co_await disengaging;
    // This makes the recovery's listener stop and drop the recovery that called this function. The
    // steps below therefore use only the reference and ticket this coroutine owns.
    ref.notifier(dnsFallbackEngagedProvider)->set(false);
    if (!stillServedOrLog(ref, ticket, step)) {
        co_return;
    }

    // A copy held across the waits below, so the configuration and the id recorded at the end
    // belong to the same profile even if the user picks another one meanwhile.
    const std::optional<SubscriptionProfile> profile = ref.read(activeProfileProvider);
    // Without an active profile the tunnel stays down and no session follows it.
    if (!profile) {
        co_return;
    }
    auto controllerWait = ref.future(connectionControllerProvider);
    std::shared_ptr<ConnectionController> controller = co_await controllerWait;
    auto modeWait = ref.future(routingModeProvider);
    const RoutingMode mode = co_await modeWait;
    auto composing = configWithBypassRef(ref, profile->rawYaml);
    const QString configuration = co_await composing;
    // Three waits have passed since the last check. A Disconnect made during them must not be
    // answered with a new connection.
    if (!stillServedOrLog(ref, ticket, step)) {
        co_return;
    }
    auto connecting = controller->connect(configuration, mode);
    co_await connecting;
    if (!stillServedOrLog(ref, ticket, step)) {
        co_return;
    }
    // Recorded only once the connection is made and still served, so an abandoned attempt leaves
    // the previous id in place.
    ref.notifier(connectedProfileIdProvider)->set(profile->id);
}

} // namespace tarvel
