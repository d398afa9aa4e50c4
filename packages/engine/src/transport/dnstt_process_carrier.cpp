#include "transport/dnstt_process_carrier.h"

#include "base/child_process.h"

#include "transport/dns_tunnel_exception.h"
#include "transport/dnstt_client_args.h"
#include "transport/loopback_probes.h"

#include <QFileInfo>
#include <QTimer>

#include <stdexcept>

namespace tarvel {

DnsttCarrierOps DnsttCarrierOps::defaults() {
    DnsttCarrierOps ops;
    ops.startProcess = [](QString program, QStringList args) -> QCoro::Task<std::unique_ptr<QProcess>> {
        auto process = std::make_unique<QProcess>();
        process->setProgram(program);
        process->setArguments(args);
        // The client's chatter is of no use to us; it must not fill a pipe nobody reads.
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start();
        // Awaited on the loop, never blocked on.
        auto starting = waitForChildStart(process.get(), std::chrono::seconds(5));
        const bool started = co_await starting;
        if (!started) {
            const std::string reason = process->errorString().toStdString();
            stopChildInBackground(std::move(process), std::chrono::seconds(2), std::chrono::seconds(2));
            throw std::runtime_error(reason);
        }
        co_return process;
    };
    ops.pickFreeLoopbackPort = &tarvel::pickFreeLoopbackPort;
    ops.waitForLocalPort = &tarvel::waitForLocalPort;
    ops.probeSocks5Liveness = &tarvel::probeSocks5Liveness;
    return ops;
}

DnsttProcessCarrier::DnsttProcessCarrier(QString executablePath, std::chrono::milliseconds portWaitTimeout,
                                         std::chrono::milliseconds probeTimeout, std::chrono::milliseconds killGrace,
                                         DnsttCarrierOps ops)
    : m_executablePath(std::move(executablePath)),
      m_portWaitTimeout(portWaitTimeout),
      m_probeTimeout(probeTimeout),
      m_killGrace(killGrace),
      m_ops(std::move(ops)) {}

DnsttProcessCarrier::~DnsttProcessCarrier() {
    *m_alive = false;
    if (m_process) {
        // Killed at once, never waited for: the object goes when the child has ended, and one
        // that outlives SIGKILL is given up.
        m_process->disconnect();
        m_process->kill();
        releaseChildProcess(std::move(m_process));
    }
}

qint64 DnsttProcessCarrier::processId() const { return m_process ? m_process->processId() : 0; }

void DnsttProcessCarrier::setStatus(DnsTunnelStatus status) {
    m_status = status;
    m_statusChanges.add(status);
}

QCoro::Task<DnsTunnelEndpoint> DnsttProcessCarrier::start(DnsTunnelConfig config) {
    if (m_status == DnsTunnelStatus::running && m_endpoint) {
        DnsTunnelEndpoint running = *m_endpoint;
        co_return running;
    }
    config.validate();
    if (!QFileInfo(m_executablePath).isFile()) {
        throw DnsTunnelException(DnsTunnelError::carrierStartFailed,
                                 QStringLiteral("dnstt-client not found: ") + m_executablePath);
    }
    setStatus(DnsTunnelStatus::starting);

    const auto alive = m_alive;
    std::optional<DnsTunnelException> lastFailure;
    const QList<DnsResolver> resolvers = config.resolvers;
    for (const auto& resolver : resolvers) {
        std::optional<DnsTunnelEndpoint> endpoint;
        bool failedWithTunnelError = false;
        try {
            auto attempted = attempt(config, resolver);
            endpoint = co_await std::move(attempted);
        } catch (const DnsTunnelException& e) {
            lastFailure = e;
            failedWithTunnelError = true;
        } catch (...) {
            // Not a tunnel failure: it propagates at once, but nothing runs any more.
            if (*alive) {
                setStatus(DnsTunnelStatus::failed);
            }
            throw;
        }
        if (!*alive) {
            throw DnsTunnelException(DnsTunnelError::carrierUnreachable, QStringLiteral("carrier disposed"));
        }
        if (endpoint && !failedWithTunnelError) {
            setStatus(DnsTunnelStatus::running);
            DnsTunnelEndpoint up = *endpoint;
            co_return up;
        }
    }
    setStatus(DnsTunnelStatus::failed);
    if (lastFailure) {
        throw *lastFailure;
    }
    throw DnsTunnelException(DnsTunnelError::carrierUnreachable, QStringLiteral("no resolver produced a live tunnel"));
}

QCoro::Task<bool> DnsttProcessCarrier::waitForPortOrExit(QProcess* process, DnsTunnelEndpoint endpoint,
                                                         std::chrono::milliseconds timeout,
                                                         decltype(DnsttCarrierOps::waitForLocalPort) waitForPort) {
    // A child that exited will never listen: the wait goes in short slices and ends at the first
    // slice after the exit instead of running out the whole port wait.
    constexpr std::chrono::milliseconds kSlice{250};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || process->state() == QProcess::NotRunning) {
            co_return false;
        }
        auto waiting = waitForPort(endpoint.host, endpoint.port, std::min(left, kSlice));
        const bool open = co_await std::move(waiting);
        if (open) {
            co_return process->state() != QProcess::NotRunning;
        }
    }
}

QCoro::Task<std::optional<DnsTunnelEndpoint>> DnsttProcessCarrier::attempt(DnsTunnelConfig config,
                                                                           DnsResolver resolver) {
    const auto alive = m_alive;
    const DnsTunnelEndpoint endpoint{QString::fromLatin1(kLoopbackHost), m_ops.pickFreeLoopbackPort()};
    std::unique_ptr<QProcess> process;
    try {
        auto starting = m_ops.startProcess(m_executablePath, buildDnsttClientArgs(config, endpoint, resolver));
        process = co_await starting;
    } catch (const std::exception& e) {
        throw DnsTunnelException(DnsTunnelError::carrierStartFailed, QString::fromStdString(e.what()));
    }
    if (!*alive) {
        releaseChildProcess(std::move(process));
        co_return std::nullopt;
    }
    if (!process) {
        throw DnsTunnelException(DnsTunnelError::carrierStartFailed, QStringLiteral("process did not start"));
    }
    const auto killGrace = m_killGrace;

    auto portWait = waitForPortOrExit(process.get(), endpoint, m_portWaitTimeout, m_ops.waitForLocalPort);
    bool live = co_await std::move(portWait);
    if (!*alive) {
        co_return std::nullopt;
    }
    if (live && config.mode == DnsTunnelMode::egress && config.egress.type == DnsTunnelEgressType::socks5) {
        auto probe = m_ops.probeSocks5Liveness(endpoint.host, endpoint.port, m_probeTimeout);
        live = co_await std::move(probe);
        if (!*alive) {
            co_return std::nullopt;
        }
    }
    if (!live) {
        auto ending = kill(std::move(process), killGrace);
        co_await std::move(ending);
        co_return std::nullopt;
    }
    m_process = std::move(process);
    m_endpoint = endpoint;
    watchExit(m_process.get());
    co_return endpoint;
}

void DnsttProcessCarrier::watchExit(QProcess* process) {
    const std::weak_ptr<bool> alive = m_alive;
    auto onExit = [this, alive, process] {
        if (const auto flag = alive.lock(); flag && *flag) {
            onProcessExited(process);
        }
    };
    QObject::connect(process, &QProcess::finished, process, onExit);
    if (process->state() == QProcess::NotRunning) {
        // It died before the watch was set: report it from the event loop, after start returned.
        QTimer::singleShot(0, process, onExit);
    }
}

void DnsttProcessCarrier::onProcessExited(QProcess* process) {
    if (m_process.get() != process) {
        return;
    }
    // Called from the process's own signal: it is deleted once that signal has returned.
    releaseChildProcess(std::move(m_process));
    m_endpoint.reset();
    if (m_status != DnsTunnelStatus::stopped) {
        setStatus(DnsTunnelStatus::failed);
    }
}

QCoro::Task<void> DnsttProcessCarrier::stop() {
    auto process = std::move(m_process);
    m_endpoint.reset();
    setStatus(DnsTunnelStatus::stopped);
    if (process) {
        process->disconnect();
        auto ending = kill(std::move(process), m_killGrace);
        co_await std::move(ending);
    }
}

QCoro::Task<void> DnsttProcessCarrier::dispose() {
    auto stopping = stop();
    co_await std::move(stopping);
    m_statusChanges.close();
}

QCoro::Task<void> DnsttProcessCarrier::kill(std::unique_ptr<QProcess> process, std::chrono::milliseconds grace) {
    if (!process) {
        co_return;
    }
    try {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            auto exited = waitForChildExit(process.get(), grace);
            const bool done = co_await exited;
            if (!done) {
                process->kill();
                auto killed = waitForChildExit(process.get(), grace);
                co_await killed;
            }
        }
    } catch (...) {
    }
    // Deleted after the signal the wait may have resumed in; one that outlived SIGKILL is given
    // up rather than deleted (its destructor would block the loop for up to 30 s).
    releaseChildProcess(std::move(process));
}

} // namespace tarvel
