#pragma once

#include "base/shared_task.h"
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

/// The caller's hold on the session an engagement is for.
struct DnsFallbackSessionHold {
    /// Whether that session is still the one the user runs; asked after every wait. Absent: always.
    std::function<bool()> stillServed;
    /// Called right before the engagement takes the session down to put the tunnel's in its place:
    /// answers what marks the replacement as the engagement's own while it is held, or null when
    /// the session is no longer served. Absent: nothing to mark.
    std::function<std::shared_ptr<void>()> replace;
};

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
    /// alone) or with the connection controller's failure, the carriers then disposed. When `hold`
    /// finds the session no longer served after a wait, the carriers are disposed and it fails
    /// with StaleSessionStep: nothing more is connected.
    QCoro::Task<void> engage(DnsTunnelConfig config, DnsFallbackSessionHold hold = {});
    /// Disconnects the session and disposes the carriers, also when the disconnect fails (whose
    /// failure then propagates).
    QCoro::Task<void> disengage();
    /// Disposes every carrier held; a failing one does not keep the others running. Ends once no
    /// carrier is being disposed any more, also by a call made before this one.
    QCoro::Task<void> stopAll();

    /// The configuration with the system's resolvers and the emergency ones added and
    /// duplicates dropped; unchanged when that adds nothing.
    QCoro::Task<DnsTunnelConfig> widenResolvers(DnsTunnelConfig config);

    /// An engagement or a disengagement is running (it disconnects the session itself).
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] int maxCarriers() const { return m_maxCarriers; }
    [[nodiscard]] const std::vector<std::shared_ptr<DnsTunnelTransport>>& carriers() const { return m_carriers; }

private:
    QCoro::Task<void> engageValidated(DnsTunnelConfig config, DnsFallbackSessionHold hold);
    /// Disposes the carriers and fails with StaleSessionStep when `hold` no longer serves.
    QCoro::Task<void> dropWhenStale(const DnsFallbackSessionHold& hold);
    static QCoro::Task<bool> disposeAll(std::vector<std::shared_ptr<DnsTunnelTransport>> carriers);

    CarrierFactory m_carrierFactory;
    std::shared_ptr<ConnectionController> m_connection;
    std::shared_ptr<SystemDnsResolvers> m_systemResolvers;
    int m_maxCarriers;
    std::vector<std::shared_ptr<DnsTunnelTransport>> m_carriers;
    // Disposals under way, so that every stopAll ends only after all of them.
    std::vector<std::shared_ptr<SharedTask<bool>>> m_stopping;
    bool m_busy = false;
};

} // namespace tarvel
