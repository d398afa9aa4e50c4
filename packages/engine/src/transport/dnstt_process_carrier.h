#pragma once

#include "transport/dns_tunnel_transport.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

namespace tarvel {

/// The operations a carrier uses to run and check "dnstt-client"; replaceable for tests.
struct DnsttCarrierOps {
    /// Starts the program with the arguments (no shell, the client's environment) and gives the
    /// running process; fails with std::runtime_error with the reason when it cannot start.
    std::function<QCoro::Task<std::unique_ptr<QProcess>>(QString program, QStringList args)> startProcess;
    std::function<int()> pickFreeLoopbackPort;
    std::function<QCoro::Task<bool>(QString host, int port, std::chrono::milliseconds timeout)> waitForLocalPort;
    std::function<QCoro::Task<bool>(QString host, int port, std::chrono::milliseconds timeout)> probeSocks5Liveness;

    /// The real child process, port picker, port wait and SOCKS5 probe.
    static DnsttCarrierOps defaults();
};

/// Runs one "dnstt-client" process behind a loopback port, trying the configuration's resolvers
/// one after another, and proves the port answers (and, for a SOCKS5 egress, carries a
/// connection) before handing out the endpoint. Owns its child process: stop, dispose and the
/// destructor end it. Calls are not re-entrant: await start before calling anything else.
class DnsttProcessCarrier final : public DnsTunnelTransport {
public:
    explicit DnsttProcessCarrier(QString executablePath,
                                 std::chrono::milliseconds portWaitTimeout = std::chrono::seconds(6),
                                 std::chrono::milliseconds probeTimeout = std::chrono::seconds(5),
                                 std::chrono::milliseconds killGrace = std::chrono::seconds(2),
                                 DnsttCarrierOps ops = DnsttCarrierOps::defaults());
    ~DnsttProcessCarrier() override;

    DnsttProcessCarrier(const DnsttProcessCarrier&) = delete;
    DnsttProcessCarrier& operator=(const DnsttProcessCarrier&) = delete;

    QCoro::Task<DnsTunnelEndpoint> start(DnsTunnelConfig config) override;
    QCoro::Task<void> stop() override;
    QCoro::Task<void> dispose() override;

    [[nodiscard]] DnsTunnelStatus status() const override { return m_status; }
    [[nodiscard]] Stream<DnsTunnelStatus> statusChanges() const override { return m_statusChanges.stream(); }

    [[nodiscard]] const QString& executablePath() const { return m_executablePath; }
    /// The endpoint of the running tunnel, none while nothing runs.
    [[nodiscard]] const std::optional<DnsTunnelEndpoint>& endpoint() const { return m_endpoint; }
    /// The child's process id while one runs, else 0.
    [[nodiscard]] qint64 processId() const;

    static constexpr const char* kLoopbackHost = "127.0.0.1";

private:
    QCoro::Task<std::optional<DnsTunnelEndpoint>> attempt(DnsTunnelConfig config, DnsResolver resolver);
    /// Whether the endpoint opened within the port wait; false soon after the child exits.
    /// Static: the carrier may be destroyed while it waits.
    static QCoro::Task<bool> waitForPortOrExit(QProcess* process, DnsTunnelEndpoint endpoint,
                                               std::chrono::milliseconds timeout,
                                               decltype(DnsttCarrierOps::waitForLocalPort) waitForPort);
    void watchExit(QProcess* process);
    void onProcessExited(QProcess* process);
    void setStatus(DnsTunnelStatus status);
    /// SIGTERM, up to the grace period for the exit, then SIGKILL.
    static QCoro::Task<void> kill(std::unique_ptr<QProcess> process, std::chrono::milliseconds grace);

    QString m_executablePath;
    std::chrono::milliseconds m_portWaitTimeout;
    std::chrono::milliseconds m_probeTimeout;
    std::chrono::milliseconds m_killGrace;
    DnsttCarrierOps m_ops;

    std::unique_ptr<QProcess> m_process;
    std::optional<DnsTunnelEndpoint> m_endpoint;
    DnsTunnelStatus m_status = DnsTunnelStatus::stopped;
    StreamController<DnsTunnelStatus> m_statusChanges;
    /// Cleared by the destructor, so a start still in flight stops touching the carrier.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tarvel
