/*
 * Puts the emergency DNS tunnel in place of the session and takes it down again. engage validates
 * the configuration, widens its resolver list, starts one carrier per candidate, then builds a
 * session from those that started and reconnects through them. dropWhenStale follows the waits
 * along the way, so a session that ended meanwhile stops the carriers. stopAll moves carriers from
 * m_carriers to m_stopping, where overlapping calls can wait for the same disposals.
 */
#include "data/dns_fallback/dns_fallback_controller.h"

#include "data/session/session_generation.h"
#include "transport/dns_tunnel_clash_config.h"
#include "transport/dns_tunnel_exception.h"
#include "vpn_engine/engine_state.h"

#include <QString>

#include <utility>

namespace tarvel {

QList<DnsResolver> emergencyDnsTunnelResolvers() {
    return {
        DnsResolver{DnsResolverKind::udp, QStringLiteral("1.1.1.1:53")},
        DnsResolver{DnsResolverKind::udp, QStringLiteral("8.8.8.8:53")},
        DnsResolver{DnsResolverKind::udp, QStringLiteral("9.9.9.9:53")},
    };
}

DnsFallbackController::DnsFallbackController(CarrierFactory carrierFactory,
                                             std::shared_ptr<ConnectionController> connection,
                                             std::shared_ptr<SystemDnsResolvers> systemResolvers, int maxCarriers)
    : m_carrierFactory(std::move(carrierFactory)),
      m_connection(std::move(connection)),
      m_systemResolvers(std::move(systemResolvers)),
      m_maxCarriers(maxCarriers) {}

DnsFallbackController::~DnsFallbackController() = default;

QCoro::Task<void> DnsFallbackController::engage(DnsTunnelConfig config, DnsFallbackSessionHold hold) {
    // Runs before m_busy is raised, so a rejected configuration leaves the flag as it was.
    config.validate();
    const auto self = shared_from_this();
    m_busy = true;
    try {
        auto engaging = engageValidated(std::move(config), std::move(hold));
        co_await engaging;
    } catch (...) {
        m_busy = false;
        throw;
    }
    m_busy = false;
}

QCoro::Task<void> DnsFallbackController::dropWhenStale(const DnsFallbackSessionHold& hold) {
    if (!hold.stillServed || hold.stillServed()) {
        co_return;
    }
    // The carriers are gone before the throw, so a caller that sees StaleSessionStep from here has
    // none left to stop.
    auto stopping = stopAll();
    co_await stopping;
    throw StaleSessionStep();
}

QCoro::Task<void> DnsFallbackController::engageValidated(DnsTunnelConfig config, DnsFallbackSessionHold hold) {
    auto widening = widenResolvers(std::move(config));
    const DnsTunnelConfig widened = co_await widening;
    auto checking = dropWhenStale(hold);
    co_await checking;

    QList<DnsResolver> started;
    QList<DnsTunnelEndpoint> endpoints;
    // The limit counts attempts, not successes: with two, a first carrier that fails leaves one
    // more try, and no third resolver follows.
    const QList<DnsResolver> candidates = widened.resolvers.mid(0, m_maxCarriers);
    for (const DnsResolver& resolver : candidates) {
        std::shared_ptr<DnsTunnelTransport> carrier = m_carrierFactory();
        std::optional<DnsTunnelEndpoint> endpoint;
        try {
            auto starting = carrier->start(widened.withResolvers({resolver}));
            endpoint = co_await starting;
        } catch (...) {
        }
        if (endpoint) {
            // Held before the next wait, so a stopAll during that wait disposes this carrier too.
            m_carriers.push_back(carrier);
            started.append(resolver);
            endpoints.append(*endpoint);
        } else {
            auto stopping = carrier->stop();
            co_await stopping;
        }
        // A Disconnect while a carrier started: it goes with the others, and nothing connects.
        auto rechecking = dropWhenStale(hold);
        co_await rechecking;
    }
    if (endpoints.isEmpty()) {
        auto stopping = stopAll();
        co_await stopping;
        throw DnsTunnelException(DnsTunnelError::carrierUnreachable);
    }

    // started and endpoints grew together, so the same index in both belongs to one carrier;
    // resolvers whose carrier failed are left out.
    const QString session = QString::fromStdString(buildDnsTunnelClashConfig(widened.withResolvers(started), endpoints));
    std::shared_ptr<void> replacing;
    if (hold.replace) {
        // The returned mark is held until this coroutine ends, so it spans the disconnect, the
        // connect and the checks after them.
        replacing = hold.replace();
        if (!replacing) {
            auto stopping = stopAll();
            co_await stopping;
            throw StaleSessionStep();
        }
    }
    // A catch block cannot contain co_await, so the failure is kept here and rethrown once the
    // carriers are stopped.
    std::exception_ptr failure;
    try {
        if (m_connection->current().state == EngineState::connected) {
            auto disconnecting = m_connection->disconnect();
            co_await disconnecting;
            auto checkingDown = dropWhenStale(hold);
            co_await checkingDown;
        }
        auto connecting = m_connection->connect(session, RoutingMode::global);
        co_await connecting;
        // The user stopped while the tunnel session came up: the carriers go with it.
        auto checkingUp = dropWhenStale(hold);
        co_await checkingUp;
    } catch (const StaleSessionStep&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        auto stopping = stopAll();
        co_await stopping;
        std::rethrow_exception(failure);
    }
}

QCoro::Task<DnsTunnelConfig> DnsFallbackController::widenResolvers(DnsTunnelConfig config) {
    QList<DnsResolver> system;
    if (m_systemResolvers) {
        auto reading = m_systemResolvers->current();
        system = co_await reading;
    }
    // The first configured resolver keeps its lead and the system's ones come next. Configured A
    // and B with system S give A, S, B and then the public ones, so with a limit of two A and S
    // get the carriers.
    QList<DnsResolver> all;
    if (!config.resolvers.isEmpty()) {
        all.append(config.resolvers.first());
    }
    all.append(system);
    all.append(config.resolvers.mid(1));
    all.append(emergencyDnsTunnelResolvers());
    const QList<DnsResolver> unique = dedupResolvers(all);
    if (unique.size() == config.resolvers.size()) {
        co_return config;
    }
    co_return config.withResolvers(unique);
}

QCoro::Task<bool> DnsFallbackController::disposeAll(std::vector<std::shared_ptr<DnsTunnelTransport>> carriers) {
    for (const auto& carrier : carriers) {
        try {
            auto disposing = carrier->dispose();
            co_await disposing;
        } catch (...) {
            // One carrier that will not go must not keep the others running.
        }
    }
    co_return true;
}

QCoro::Task<void> DnsFallbackController::stopAll() {
    const auto self = shared_from_this();
    // Emptied before any wait, so a second call cannot dispose the same carriers again; it finds
    // their disposal in m_stopping instead.
    auto carriers = std::exchange(m_carriers, {});
    if (!carriers.empty()) {
        m_stopping.push_back(SharedTask<bool>::start(disposeAll(std::move(carriers))));
    }
    // A copy, because another call may add to or erase from m_stopping while this one is
    // suspended.
    const auto pending = m_stopping;
    for (const auto& stopping : pending) {
        auto waiting = stopping->get();
        co_await waiting;
    }
    std::erase_if(m_stopping, [](const auto& stopping) { return stopping->done(); });
}

QCoro::Task<void> DnsFallbackController::disengage() {
    const auto self = shared_from_this();
    m_busy = true;
    std::exception_ptr failure;
    try {
        auto disconnecting = m_connection->disconnect();
        co_await disconnecting;
    } catch (...) {
        failure = std::current_exception();
    }
    // Comes after the disconnect, so the session is not left running over carriers that are
    // already gone, unless the disconnect itself failed.
    auto stopping = stopAll();
    co_await stopping;
    m_busy = false;
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace tarvel
