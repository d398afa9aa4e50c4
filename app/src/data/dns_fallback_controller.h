#pragma once

#include "connection/connection_controller.h"
#include "mihomo/system_dns_resolvers.h"
#include "transport/dns_tunnel_config.h"
#include "transport/dns_tunnel_transport.h"

#include <QList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

namespace tarvel {

/// The public resolvers an engagement adds after the configured and the system's ones: plain UDP
/// on port 53, in this order.
[[nodiscard]] QList<DnsResolver> emergencyDnsTunnelResolvers();

/// Replaces the normal session by the emergency DNS tunnel: starts up to two "dnstt-client"
/// carriers, one after another, and reconnects the session in global mode through them; and
/// takes it down again. Owns the carriers it started. Hold it in a shared_ptr: an engagement
/// keeps it alive after its provider rebuilt.
class DnsFallbackController : public std::enable_shared_from_this<DnsFallbackController> {
public:
    /// Makes a new, unstarted carrier.
    using CarrierFactory = std::function<std::shared_ptr<DnsTunnelTransport>()>;

    DnsFallbackController(CarrierFactory carrierFactory, std::shared_ptr<ConnectionController> connection,
                          std::shared_ptr<SystemDnsResolvers> systemResolvers, int maxCarriers = 2);
    ~DnsFallbackController();
    DnsFallbackController(const DnsFallbackController&) = delete;
    DnsFallbackController& operator=(const DnsFallbackController&) = delete;

    /// Validates `config`, starts the carriers and connects the tunnel session. Fails with
    /// DnsTunnelException (invalidConfig, or carrierUnreachable with the normal session left
    /// alone) or with the connection controller's failure, the carriers then disposed.
    QCoro::Task<void> engage(DnsTunnelConfig config);
    /// Disconnects the session and disposes the carriers, also when the disconnect fails (whose
    /// failure then propagates).
    QCoro::Task<void> disengage();
    /// Disposes every carrier held; a failing one does not keep the others running.
    QCoro::Task<void> stopAll();

    /// The configuration with the system's resolvers and the emergency ones added and
    /// duplicates dropped; unchanged when that adds nothing.
    QCoro::Task<DnsTunnelConfig> widenResolvers(DnsTunnelConfig config);

    /// An engagement or a disengagement is running (it disconnects the session itself).
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] int maxCarriers() const { return m_maxCarriers; }
    [[nodiscard]] const std::vector<std::shared_ptr<DnsTunnelTransport>>& carriers() const { return m_carriers; }

private:
    QCoro::Task<void> engageValidated(DnsTunnelConfig config);

    CarrierFactory m_carrierFactory;
    std::shared_ptr<ConnectionController> m_connection;
    std::shared_ptr<SystemDnsResolvers> m_systemResolvers;
    int m_maxCarriers;
    std::vector<std::shared_ptr<DnsTunnelTransport>> m_carriers;
    bool m_busy = false;
};

} // namespace tarvel
