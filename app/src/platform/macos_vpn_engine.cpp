#include "platform/macos_vpn_engine.h"

#include "base/detached.h"
#include "base/worker.h"
#include "mihomo/controller_probe.h"
#include "mihomo/fail_closed_guard.h"
#include "mihomo/mihomo_rest_client.h"
#include "platform/macos_daemon.h"
#include "vpn_engine/engine_error_code.h"
#include "vpn_engine/engine_exception.h"
#include "vpn_engine/engine_rest_exception.h"

#include <QDir>
#include <QUrl>
#include <exception>

namespace tarvel {

namespace {

const QString kCaptured = QStringLiteral("captured");
const QString kResolverNotReady = QStringLiteral("resolverNotReady");
// On loopback a connection is taken or refused at once; this only bounds a machine in trouble.
constexpr std::chrono::milliseconds kAdoptProbeWait{3000};

EngineRestException noSession() {
    return EngineRestException(QString(EngineErrorCode::controllerUnreachable));
}

/// A connect given up because a disconnect was asked for while it ran.
struct ConnectWithdrawn : std::exception {
    [[nodiscard]] const char* what() const noexcept override { return "the connect was withdrawn by a disconnect"; }
};

// The subscription's tree to build a session from: the read one (moved out when nobody else
// holds it), or the text read here when nobody read it yet. Runs on a worker.
Json documentTree(ConfigDocument document) {
    if (!document.isParsed()) {
        try {
            return parseYamlOrJson(document.text().toStdString());
        } catch (const std::exception&) {
            throw EngineException(QString(EngineErrorCode::configInvalid));
        }
    }
    if (!document.root()) {
        throw EngineException(QString(EngineErrorCode::configInvalid));
    }
    return std::move(document).takeRoot();
}

Duration micros(std::chrono::milliseconds ms) {
    return std::chrono::duration_cast<Duration>(ms);
}

} // namespace

MacosVpnEngine::MacosVpnEngine(MacosVpnEngineParts parts, Log log, OnTrafficBlock onTrafficBlock,
                               ReadKillSwitch readKillSwitch, ReadDirectRules readDirectRules, ReadSecret readSecret,
                               Settings settings, std::shared_ptr<Clock> clock)
    : m_parts(std::move(parts)), m_log(std::move(log)), m_onTrafficBlock(std::move(onTrafficBlock)),
      m_readKillSwitch(std::move(readKillSwitch)), m_readDirectRules(std::move(readDirectRules)),
      m_readSecret(std::move(readSecret)), m_settings(std::move(settings)), m_clock(std::move(clock)) {
    if (m_parts.makeTrafficBlock) {
        m_failClosed =
            m_parts.makeTrafficBlock([this] { return loadFailClosedConfig(); }, [this] { return handNetworkBack(); },
                                     [this](const QString& line) { this->log(line); },
                                     [this](bool blocked, bool held) {
                                         if (m_onTrafficBlock) {
                                             m_onTrafficBlock(blocked, held);
                                         }
                                     },
                                     m_readKillSwitch);
    }
}

MacosVpnEngine::MacosVpnEngine(std::shared_ptr<MacosDnsCapture> dnsCapture,
                               std::shared_ptr<SystemDnsResolvers> systemResolvers, Log log,
                               OnTrafficBlock onTrafficBlock, ReadKillSwitch readKillSwitch,
                               ReadDirectRules readDirectRules, ReadSecret readSecret,
                               const MacosPlatformSettings& platform, Settings settings,
                               MacosEnginePartsOptions options, std::shared_ptr<Clock> clock)
    // The parts log through the engine, so their lines are scrubbed of the secret too.
    : MacosVpnEngine(makeMacosVpnEngineParts(
                         platform, std::move(dnsCapture), std::move(systemResolvers),
                         [this](const QString& line) { this->log(line); }, clock, std::move(options)),
                     std::move(log), std::move(onTrafficBlock), std::move(readKillSwitch), std::move(readDirectRules),
                     std::move(readSecret), withAddressesOf(settings, platform), clock) {}

MacosVpnEngine::Settings MacosVpnEngine::withAddressesOf(Settings settings, const MacosPlatformSettings& platform) {
    settings.controllerPort = platform.controllerPort;
    settings.mixedPort = platform.mixedPort;
    settings.dnsListen = platform.dnsListen;
    return settings;
}

MacosVpnEngine::~MacosVpnEngine() {
    *m_alive = false;
    m_healthTimer.reset();
    m_trafficSubscription.cancel();
}

// ---- queued operations ----

QCoro::Task<void> MacosVpnEngine::connect(QString configuration) {
    const std::uint64_t mark = m_disconnectRequests;
    auto running = m_queue.run([this, configuration, mark] { return connectSteps(ConfigDocument(configuration), mark); });
    co_await running;
}

QCoro::Task<void> MacosVpnEngine::connectParsed(ConfigDocument configuration) {
    const std::uint64_t mark = m_disconnectRequests;
    // Handed on, not copied, so that the session is built from the tree itself.
    auto running = m_queue.run([this, configuration = std::move(configuration), mark]() mutable {
        return connectSteps(std::move(configuration), mark);
    });
    co_await running;
}

QCoro::Task<void> MacosVpnEngine::disconnect() {
    // Counted at the call, not when its turn comes: a connect ahead of it in the queue gives way.
    ++m_disconnectRequests;
    auto running = m_queue.run([this] { return disconnectSteps(); });
    co_await running;
}

QCoro::Task<bool> MacosVpnEngine::adopt(std::optional<QString> sessionYaml) {
    auto running = m_queue.run([this, sessionYaml] { return adoptSteps(sessionYaml); });
    const bool adopted = co_await running;
    co_return adopted;
}

QCoro::Task<void> MacosVpnEngine::selectNode(QString group, QString node) {
    auto running = m_queue.run([this, group, node] { return selectNodeSteps(group, node); });
    co_await running;
}

QCoro::Task<void> MacosVpnEngine::setRoutingMode(RoutingMode mode, bool closeConnections) {
    auto running = m_queue.run([this, mode, closeConnections] { return setRoutingModeSteps(mode, closeConnections); });
    co_await running;
}

QCoro::Task<void> MacosVpnEngine::removeHelper() {
    auto running = m_queue.run([this] { return removeHelperSteps(); });
    co_await running;
}

QCoro::Task<void> MacosVpnEngine::dispose() {
    auto running = m_queue.run([this] { return disposeSteps(); });
    co_await running;
}

CoreInstallPlan MacosVpnEngine::planFor(bool installed, bool outdated, const QString& coreState) {
    if (!installed || outdated || coreState == QLatin1String("missing") || coreState == QLatin1String("unusable")) {
        return CoreInstallPlan::install;
    }
    if (coreState == QLatin1String("stale")) {
        return CoreInstallPlan::upgrade;
    }
    return CoreInstallPlan::none;
}

void MacosVpnEngine::throwIfWithdrawn() const {
    if (m_connectMark && withdrawn(*m_connectMark)) {
        throw ConnectWithdrawn();
    }
}

QCoro::Task<void> MacosVpnEngine::connectSteps(ConfigDocument configuration, std::uint64_t mark) {
    const auto state = status().state;
    if (state == EngineState::connected || state == EngineState::connecting || withdrawn(mark)) {
        co_return;
    }
    auto alive = m_alive;
    m_connectMark = mark;
    setStatus({EngineState::connecting, std::nullopt});
    m_connectOwnsNetwork = true;
    m_handBackDeferred = false;

    std::exception_ptr failure;
    bool sessionLoaded = false;
    try {
        auto reading = secret();
        const QString key = co_await reading;
        throwIfWithdrawn();

        auto inspecting = m_parts.daemon->inspectCore();
        const QString coreState = co_await inspecting;
        throwIfWithdrawn();
        const bool installed = m_parts.daemon->installed();
        const bool outdated = m_parts.daemon->outdated();
        CoreInstallPlan plan = planFor(installed, outdated, coreState);
        if (plan != CoreInstallPlan::install) {
            auto checking = daemonHealthy(key);
            const bool healthy = co_await checking;
            throwIfWithdrawn();
            if (!healthy) {
                plan = CoreInstallPlan::install;
            }
        }
        if (plan != CoreInstallPlan::none) {
            if (outdated) {
                log(QStringLiteral("helper predates the root-owned tree — reinstalling"));
            }
            if (coreState == QLatin1String("stale")) {
                log(QStringLiteral("installed core is not ") + MacosDaemon::pinnedVersion + QStringLiteral(" — upgrading"));
            }
            auto installing = installSteps(plan, key);
            co_await installing;
            throwIfWithdrawn();
        }

        auto cleaning = m_parts.daemon->cleanupLegacyUserTree();
        co_await cleaning;
        throwIfWithdrawn();

        m_rest = makeClient(key);
        auto rest = m_rest;
        auto resolving = m_parts.sessionDns->resolve();
        const QStringList nameservers = co_await resolving;
        const QString configText = configuration.text();
        auto building = buildSession(std::move(configuration), key, nameservers);
        SessionBuild session = co_await building;
        if (!*alive) {
            throw std::runtime_error("the engine ended during the connect");
        }
        throwIfWithdrawn();
        for (const QString& line : session.report) {
            log(line);
        }
        auto loading = rest->loadConfigBody(std::move(session.body));
        co_await loading;
        m_sessionConfig = configText;
        sessionLoaded = true;
        throwIfWithdrawn();

        auto waiting = waitForController(rest);
        co_await waiting;
        throwIfWithdrawn();

        auto capturing = captureDns();
        const std::optional<QString> outcome = co_await capturing;
        throwIfWithdrawn();
        if (!outcome || *outcome == kCaptured) {
            subscribeTraffic();
            m_token = std::make_shared<int>(0);
            startHealthWatch(m_token);
            if (m_failClosed) {
                m_failClosed->supersededByWorkingSession();
            }
            // The new session owns the network: a hand-back put off meanwhile is dropped.
            m_connectOwnsNetwork = false;
            m_handBackDeferred = false;
            m_connectMark.reset();
            setStatus({EngineState::connected, std::nullopt});
            co_return;
        }
        log(QStringLiteral("macos engine: DNS capture was not verified (") + *outcome +
            QStringLiteral("); stopping the unprotected session"));
        auto switching = switchTunOffQuietly(rest);
        co_await switching;
        throw EngineException(QString(EngineErrorCode::dnsCaptureFailed));
    } catch (const EngineException&) {
        failure = std::current_exception();
    } catch (...) {
        // The caller hears of every failure as an engine failure, with the code its status carries.
        failure = std::make_exception_ptr(EngineException(QString(EngineErrorCode::coreStartFailed)));
    }
    if (!*alive) {
        std::rethrow_exception(failure);
    }
    m_connectMark.reset();
    if (withdrawn(mark)) {
        // The user's disconnect, queued behind this connect, takes down whatever it had set up
        // (the DNS, TUN, a held block); nothing is reported as a failure.
        log(QStringLiteral("macos engine: the connect was withdrawn by a disconnect"));
        m_connectOwnsNetwork = false;
        m_handBackDeferred = false;
        auto tearing = teardown();
        co_await tearing;
        co_return;
    }

    QString code;
    try {
        std::rethrow_exception(failure);
    } catch (const EngineException& e) {
        code = e.code();
    }
    setStatus({EngineState::error, code});
    // A block still held goes on holding: only a session that is up again or the user's own
    // Disconnect lifts it (or, with the kill switch off, its own time limit).
    bool holding = m_failClosed && m_failClosed->active();
    if (holding && sessionLoaded) {
        // The session configuration took the block's place in the core: the block goes back.
        try {
            auto reloading = loadFailClosedConfig();
            co_await reloading;
        } catch (...) {
            holding = false;
        }
    }
    if (holding) {
        log(QStringLiteral("macos engine: the session was not restored; traffic stays held"));
    } else if (m_failClosed) {
        auto releasing = m_failClosed->release(QStringLiteral("the session could not be restored"));
        co_await releasing;
    }
    if (!holding) {
        auto releasing = releaseDns();
        co_await releasing;
    }
    if (m_handBackDeferred) {
        // The block this connect was to replace was handed back meanwhile: finish that hand-back
        // here, so the block-all configuration is not left holding traffic.
        auto switching = switchTunOffQuietly();
        co_await switching;
    }
    m_connectOwnsNetwork = false;
    m_handBackDeferred = false;
    auto tearing = teardown();
    co_await tearing;
    std::rethrow_exception(failure);
}

QCoro::Task<MacosVpnEngine::SessionBuild> MacosVpnEngine::buildSession(ConfigDocument configuration, QString secret,
                                                                        QStringList nameservers) {
    // Parsing (when the caller has not), building and writing out a large configuration take tens
    // of milliseconds: a worker does all three, with only values and the daemon's fixed settings.
    auto build = [daemon = m_parts.daemon, configuration = std::move(configuration), secret, nameservers]() mutable {
        SessionBuild out;
        // The body (the session as JSON, in a JSON string) runs to about 1.1 times the subscription's text.
        const auto textSize = static_cast<std::size_t>(configuration.text().size());
        const std::size_t expectedSize = textSize + textSize / 2 + 64 * 1024;
        Json session = daemon->sessionConfig(documentTree(std::move(configuration)), secret, nameservers,
                                             [&out](const QString& line) { out.report << line; });
        out.body = MihomoRestClient::configLoadBody(session, expectedSize);
        return out;
    };
    auto building = runOnDocumentWorker(std::move(build));
    SessionBuild session = co_await building;
    co_return session;
}

QCoro::Task<void> MacosVpnEngine::installSteps(CoreInstallPlan plan, QString secret) {
    std::exception_ptr failure;
    try {
        auto staging = m_parts.daemon->stageCore();
        const QString stagingDir = co_await staging;
        std::exception_ptr installFailure;
        try {
            auto installing = m_parts.daemon->install(stagingDir, secret);
            co_await installing;
        } catch (...) {
            installFailure = std::current_exception();
        }
        QDir(stagingDir).removeRecursively();
        if (installFailure) {
            std::rethrow_exception(installFailure);
        }
        auto waiting = waitForDaemon(secret);
        co_await waiting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return;
    }
    // A disconnect meanwhile is no failed install.
    throwIfWithdrawn();
    if (plan == CoreInstallPlan::upgrade) {
        log(QStringLiteral("core upgrade failed (") + failureText(failure) +
            QStringLiteral(") — keeping the installed core"));
        co_return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const EngineException&) {
        throw;
    } catch (...) {
        throw EngineException(QString(EngineErrorCode::coreNotFound));
    }
}

QCoro::Task<void> MacosVpnEngine::disconnectSteps() {
    m_token.reset();
    stopHealthWatch();
    if (m_failClosed) {
        auto releasing = m_failClosed->release(QStringLiteral("the user stopped protection"));
        co_await releasing;
    }
    auto stopping = stopSession();
    co_await stopping;
}

QCoro::Task<void> MacosVpnEngine::stopSession() {
    auto releasing = releaseDns();
    co_await releasing;
    auto switching = switchTunOffQuietly();
    co_await switching;
    auto tearing = teardown();
    co_await tearing;
    setStatus({EngineState::disconnected, std::nullopt});
}

QCoro::Task<bool> MacosVpnEngine::adoptSteps(std::optional<QString> sessionYaml) {
    if (status().state == EngineState::connected) {
        co_return true;
    }
    auto alive = m_alive;
    Client client;
    bool becameSession = false;
    try {
        auto reading = secret();
        const QString key = co_await reading;
        // No core running is the usual answer at a start: told by a refused connection, with no
        // controller client (and its HTTP stack) made and no exception thrown.
        auto listening = controllerListening(m_settings.controllerHost, m_settings.controllerPort, kAdoptProbeWait);
        const bool listened = co_await listening;
        bool tunOn = false;
        if (listened) {
            client = makeClient(key);
            auto checking = client->tunEnabled();
            tunOn = co_await checking;
        }
        if (tunOn) {
            bool placeholder = false;
            if (m_parts.isPlaceholder) {
                auto detecting = m_parts.isPlaceholder(*client);
                placeholder = co_await detecting;
            }
            if (placeholder) {
                log(QStringLiteral("macos engine: releasing the existing fail-closed placeholder"));
                auto switching = client->setTun();
                co_await switching;
                auto closing = closeClient(client);
                client.reset();
                co_await closing;
                if (m_parts.dnsCapture) {
                    auto repairing = m_parts.dnsCapture->repairIfStale();
                    co_await repairing;
                }
                co_return false;
            }
            m_rest = client;
            becameSession = true;
            subscribeTraffic();
            auto capturing = captureDns();
            const std::optional<QString> outcome = co_await capturing;
            if (!outcome || *outcome == kCaptured) {
                if (sessionYaml && m_parts.sessionDns) {
                    // The follower starts from the resolvers the running session serves, as after
                    // a connect; from an empty list its first check would reload the core for a
                    // network change that never happened.
                    auto resolving = m_parts.sessionDns->resolve();
                    co_await resolving;
                    if (!*alive) {
                        co_return false;
                    }
                }
                m_sessionConfig = sessionYaml;
                if (!sessionYaml) {
                    log(QStringLiteral("macos engine: adopted a session with no config known — it will not follow "
                                       "the network until the next connect"));
                }
                m_token = std::make_shared<int>(0);
                startHealthWatch(m_token);
                setStatus({EngineState::connected, std::nullopt});
                co_return true;
            }
            log(QStringLiteral("macos engine: DNS capture was not verified while adopting (") + *outcome +
                QStringLiteral("); stopping the unprotected session"));
            auto switching = switchTunOffQuietly(client);
            co_await switching;
            auto releasing = releaseDns();
            co_await releasing;
            auto tearing = teardown();
            co_await tearing;
            setStatus({EngineState::error, QString(EngineErrorCode::dnsCaptureFailed)});
            co_return false;
        }
        auto closing = closeClient(client);
        client.reset();
        co_await closing;
        if (m_parts.dnsCapture) {
            auto repairing = m_parts.dnsCapture->repairIfStale();
            co_await repairing;
        }
        co_return false;
    } catch (...) {
    }
    if (client && !becameSession) {
        auto closing = closeClient(client);
        co_await closing;
    }
    // A core that does not answer runs no session that a capture left by an earlier run could serve.
    if (!becameSession && m_parts.dnsCapture) {
        auto repairing = m_parts.dnsCapture->repairIfStale();
        co_await repairing;
    }
    co_return false;
}

QCoro::Task<void> MacosVpnEngine::removeHelperSteps() {
    // As a disconnect does: the core keeps running, so its TUN must not stay on without a session.
    auto stopping = stopSession();
    co_await stopping;
    log(QStringLiteral("removing privileged helper (admin prompt)"));
    auto removing = m_parts.daemon->uninstall();
    co_await removing;
    log(QStringLiteral("privileged helper removed"));
}

QCoro::Task<void> MacosVpnEngine::disposeSteps() {
    if (m_failClosed) {
        m_failClosed->dispose();
    }
    auto tearing = teardown();
    co_await tearing;
    if (!m_status.isClosed()) {
        m_status.close();
    }
    if (!m_traffic.isClosed()) {
        m_traffic.close();
    }
}

QCoro::Task<void> MacosVpnEngine::selectNodeSteps(QString group, QString node) {
    auto rest = requireSession();
    auto selecting = rest->selectProxy(group, node);
    co_await selecting;
    auto closing = rest->closeConnections();
    co_await closing;
}

QCoro::Task<void> MacosVpnEngine::setRoutingModeSteps(RoutingMode mode, bool closeConnections) {
    auto rest = requireSession();
    auto setting = rest->setMode(mode);
    co_await setting;
    if (closeConnections) {
        auto closing = rest->closeConnections();
        co_await closing;
    }
}

// ---- reads ----

Stream<CoreLogEvent> MacosVpnEngine::logStream(CoreLogLevel level) {
    if (!m_rest) {
        return Stream<CoreLogEvent>::empty();
    }
    return m_rest->logStream(level);
}

namespace {

/// What the running core answers to `read`, or none without a session or when the read fails.
template <typename T>
QCoro::Task<std::optional<T>> readOrNone(std::shared_ptr<MihomoRestClient> rest, QCoro::Task<T> (MihomoRestClient::*read)()) {
    if (!rest) {
        co_return std::nullopt;
    }
    try {
        auto reading = ((*rest).*read)();
        T value = co_await reading;
        co_return value;
    } catch (...) {
    }
    co_return std::nullopt;
}

} // namespace

QCoro::Task<std::optional<ConnectionsSnapshot>> MacosVpnEngine::connections() {
    return readOrNone(m_rest, &MihomoRestClient::connectionsSnapshot);
}

QCoro::Task<std::optional<ProxyTopology>> MacosVpnEngine::proxies() {
    return readOrNone(m_rest, &MihomoRestClient::topology);
}

QCoro::Task<std::optional<std::int64_t>> MacosVpnEngine::testLatency(QString node) {
    auto rest = requireSession();
    auto testing = rest->delay(node);
    const std::optional<std::int64_t> delay = co_await testing;
    co_return delay;
}

QCoro::Task<std::optional<DelayMap>> MacosVpnEngine::testGroupLatency(QString group) {
    auto rest = requireSession();
    auto testing = rest->groupDelay(group);
    std::optional<DelayMap> delays = co_await testing;
    co_return delays;
}

QCoro::Task<RoutingMode> MacosVpnEngine::currentRoutingMode() {
    auto rest = m_rest;
    if (!rest || status().state != EngineState::connected) {
        throw EngineException(QString(EngineErrorCode::controllerUnreachable));
    }
    auto reading = rest->routingMode();
    const RoutingMode mode = co_await reading;
    co_return mode;
}

bool MacosVpnEngine::trafficBlocked() const {
    return m_failClosed && m_failClosed->active();
}

QCoro::Task<void> MacosVpnEngine::releaseTrafficBlock(QString reason) {
    if (!m_failClosed) {
        co_return;
    }
    try {
        auto releasing = m_failClosed->release(reason);
        co_await releasing;
    } catch (...) {
    }
}

QCoro::Task<bool> MacosVpnEngine::helperInstalled() {
    const bool installed = m_parts.daemon->installed();
    co_return installed;
}

// ---- helpers ----

QCoro::Task<QString> MacosVpnEngine::secret() {
    if (!m_secret) {
        if (!m_readSecret) {
            throw std::runtime_error("no controller secret reader");
        }
        auto reading = m_readSecret();
        const QString value = co_await reading;
        if (!m_secret) {
            m_secret = value;
        }
    }
    QString copy = *m_secret;
    co_return copy;
}

MacosVpnEngine::Client MacosVpnEngine::makeClient(const QString& secret) const {
    return std::make_shared<MihomoRestClient>(m_settings.controllerHost, m_settings.controllerPort, secret);
}

MacosVpnEngine::Client MacosVpnEngine::requireSession() const {
    if (!m_rest) {
        throw noSession();
    }
    return m_rest;
}

QCoro::Task<void> MacosVpnEngine::closeClient(Client client) {
    if (!client) {
        co_return;
    }
    auto closing = client->close();
    co_await closing;
}

QCoro::Task<bool> MacosVpnEngine::daemonHealthy(QString secret) {
    auto client = makeClient(secret);
    bool healthy = false;
    try {
        auto asking = client->version();
        co_await asking;
        healthy = true;
    } catch (...) {
    }
    auto closing = closeClient(client);
    co_await closing;
    co_return healthy;
}

QCoro::Task<void> MacosVpnEngine::waitForDaemon(QString secret) {
    for (int i = 0; i < m_settings.daemonWaitTries; ++i) {
        auto checking = daemonHealthy(secret);
        const bool healthy = co_await checking;
        throwIfWithdrawn();
        if (healthy) {
            co_return;
        }
        auto pausing = m_clock->sleep(micros(m_settings.daemonWaitPause));
        co_await pausing;
    }
    throw noSession();
}

QCoro::Task<void> MacosVpnEngine::waitForController(Client rest) {
    for (int i = 0; i < m_settings.controllerWaitTries; ++i) {
        bool answered = false;
        try {
            auto asking = rest->version();
            co_await asking;
            answered = true;
        } catch (...) {
        }
        if (answered) {
            co_return;
        }
        throwIfWithdrawn();
        auto pausing = m_clock->sleep(micros(m_settings.controllerWaitPause));
        co_await pausing;
    }
    throw noSession();
}

QCoro::Task<std::optional<QString>> MacosVpnEngine::captureDns() {
    auto capture = m_parts.dnsCapture;
    if (!capture) {
        co_return std::nullopt;
    }
    const int attempts = std::max(1, m_settings.captureAttempts);
    QString outcome;
    for (int attempt = 1;; ++attempt) {
        auto engaging = capture->engage();
        outcome = co_await engaging;
        if (outcome != kResolverNotReady || attempt >= attempts) {
            break;
        }
        log(QStringLiteral("dns capture: resolver is not ready; retrying (%1/%2)").arg(attempt).arg(attempts));
        auto pausing = m_clock->sleep(micros(m_settings.captureRetryPause));
        co_await pausing;
    }
    std::optional<QString> result = outcome;
    co_return result;
}

QCoro::Task<void> MacosVpnEngine::onController(std::function<QCoro::Task<void>(MihomoRestClient&)> step) {
    if (auto rest = m_rest) {
        auto running = step(*rest);
        co_await running;
        co_return;
    }
    auto reading = secret();
    const QString key = co_await reading;
    auto client = makeClient(key);
    std::exception_ptr failure;
    try {
        auto running = step(*client);
        co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    auto closing = closeClient(client);
    co_await closing;
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> MacosVpnEngine::switchTunOff() {
    auto switching = onController([](MihomoRestClient& client) { return client.setTun(); });
    co_await switching;
}

QCoro::Task<void> MacosVpnEngine::switchTunOffQuietly() {
    try {
        auto switching = switchTunOff();
        co_await switching;
    } catch (...) {
    }
}

QCoro::Task<void> MacosVpnEngine::switchTunOffQuietly(Client client) {
    try {
        auto switching = client->setTun();
        co_await switching;
    } catch (...) {
    }
}

QCoro::Task<void> MacosVpnEngine::releaseDns() {
    if (auto capture = m_parts.dnsCapture) {
        auto releasing = capture->release();
        co_await releasing;
    }
}

QCoro::Task<void> MacosVpnEngine::teardown() {
    m_token.reset();
    stopHealthWatch();
    m_sessionConfig.reset();
    m_trafficSubscription.cancel();
    auto rest = std::exchange(m_rest, nullptr);
    auto closing = closeClient(rest);
    co_await closing;
}

void MacosVpnEngine::setStatus(EngineStatus status) {
    m_status.add(std::move(status));
}

QString MacosVpnEngine::redact(QString line) const {
    if (m_secret && !m_secret->isEmpty()) {
        line.replace(*m_secret, QStringLiteral("<secret>"));
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(*m_secret));
        if (encoded != *m_secret) {
            line.replace(encoded, QStringLiteral("<secret>"));
        }
    }
    return line;
}

void MacosVpnEngine::log(const QString& line) const {
    if (m_log) {
        m_log(redact(line));
    }
}

// ---- session watch ----

void MacosVpnEngine::subscribeTraffic() {
    if (!m_rest) {
        return;
    }
    m_trafficSubscription = m_rest->trafficStream().listen(
        [this](const Traffic& frame) {
            if (!m_traffic.isClosed()) {
                m_traffic.add(frame);
            }
        },
        [](std::exception_ptr) {}, [this] { onTrafficEnded(); });
}

void MacosVpnEngine::onTrafficEnded() {
    if (m_token && status().state == EngineState::connected) {
        startDetached(probeTunnel(m_token), QStringLiteral("tunnel probe"));
    }
}

QCoro::Task<void> MacosVpnEngine::probeTunnel(Token token) {
    auto alive = m_alive;
    for (int i = 0; i < m_settings.tunnelProbeTries; ++i) {
        if (!*alive || !isCurrent(token) || !m_rest) {
            co_return;
        }
        auto rest = m_rest;
        std::optional<bool> tunOn;
        try {
            auto reading = rest->tunEnabled();
            tunOn = co_await reading;
        } catch (...) {
        }
        if (!*alive) {
            co_return;
        }
        if (tunOn) {
            if (!*tunOn) {
                auto reporting = reportSessionLost(QString(EngineErrorCode::tunnelDropped), token);
                co_await reporting;
            }
            co_return;
        }
        if (i + 1 < m_settings.tunnelProbeTries) {
            auto pausing = m_clock->sleep(micros(m_settings.tunnelProbePause));
            co_await pausing;
        }
    }
}

void MacosVpnEngine::startHealthWatch(Token token) {
    m_healthFailures = 0;
    m_healthTimer = m_clock->periodic(micros(m_settings.healthInterval), [this, token] {
        startDetached(healthTick(token), QStringLiteral("health tick"));
    });
}

void MacosVpnEngine::stopHealthWatch() {
    m_healthTimer.reset();
    m_healthFailures = 0;
}

QCoro::Task<void> MacosVpnEngine::healthTick(Token token) {
    auto alive = m_alive;
    if (!isCurrent(token) || !m_rest) {
        co_return;
    }
    auto rest = m_rest;
    std::optional<bool> tunOn;
    try {
        auto reading = rest->tunEnabled();
        tunOn = co_await reading;
    } catch (...) {
    }
    if (!*alive || !isCurrent(token)) {
        co_return;
    }
    if (tunOn) {
        m_healthFailures = 0;
        if (!*tunOn) {
            auto reporting = reportSessionLost(QString(EngineErrorCode::tunnelDropped), token);
            co_await reporting;
            co_return;
        }
        auto following = followNetwork(rest, token);
        co_await following;
        co_return;
    }
    ++m_healthFailures;
    if (m_healthFailures >= m_settings.healthFailureLimit) {
        auto reporting = reportSessionLost(QString(EngineErrorCode::controllerUnreachable), token);
        co_await reporting;
    }
}

QCoro::Task<void> MacosVpnEngine::followNetwork(Client rest, Token token) {
    if (m_followBusy || !m_parts.sessionDns) {
        co_return;
    }
    auto alive = m_alive;
    m_followBusy = true;
    std::optional<QString> failedOutcome;
    try {
        auto following =
            m_queue.run([this, rest, token, &failedOutcome] { return followStep(rest, token, &failedOutcome); });
        co_await following;
    } catch (...) {
    }
    if (!*alive) {
        co_return;
    }
    if (failedOutcome && isCurrent(token)) {
        log(QStringLiteral("macos engine: DNS capture was not re-established after the network refresh (") +
            *failedOutcome + QStringLiteral("); stopping the session"));
        try {
            auto reporting = reportSessionLost(QString(EngineErrorCode::dnsCaptureFailed), token);
            co_await reporting;
        } catch (...) {
        }
        if (!*alive) {
            co_return;
        }
    }
    m_followBusy = false;
}

QCoro::Task<void> MacosVpnEngine::followStep(Client rest, Token token, std::optional<QString>* failedOutcome) {
    if (!m_sessionConfig || !isCurrent(token) || m_rest != rest) {
        co_return;
    }
    const QString configText = *m_sessionConfig;
    auto following = m_parts.sessionDns->follow(
        [this, rest, configText, failedOutcome](QStringList nameservers) {
            return reapply(rest, configText, nameservers, failedOutcome);
        },
        [this, token] { return isCurrent(token); });
    co_await following;
}

QCoro::Task<void> MacosVpnEngine::reapply(Client rest, QString configText, QStringList nameservers,
                                          std::optional<QString>* failedOutcome) {
    auto alive = m_alive;
    auto reading = secret();
    const QString key = co_await reading;
    // The text is read once per follow, on a worker; the reload writes its text there too.
    auto build = [daemon = m_parts.daemon, document = ConfigDocument(configText), key, nameservers] {
        return daemon->sessionConfig(documentTree(document), key, nameservers, {});
    };
    auto building = runOnDocumentWorker(std::move(build));
    Json session = co_await building;
    if (!*alive) {
        releaseOnWorker(std::move(session));
        co_return;
    }
    auto reloading = m_parts.reloadPreservingRouting(*rest, std::move(session));
    co_await reloading;
    auto capturing = captureDns();
    const std::optional<QString> outcome = co_await capturing;
    if (outcome && *outcome != kCaptured) {
        *failedOutcome = *outcome;
        auto switching = switchTunOffQuietly(rest);
        co_await switching;
        throw EngineException(QString(EngineErrorCode::dnsCaptureFailed));
    }
}

QCoro::Task<void> MacosVpnEngine::reportSessionLost(QString reason, Token token) {
    auto running = m_queue.run([this, reason, token] { return sessionLostSteps(reason, token); });
    co_await running;
}

QCoro::Task<void> MacosVpnEngine::sessionLostSteps(QString reason, Token token) {
    if (status().state != EngineState::connected || !isCurrent(token)) {
        co_return;
    }
    m_token.reset();
    m_sessionConfig.reset();
    stopHealthWatch();
    log(QStringLiteral("macos engine: session lost (") + reason + QStringLiteral(")"));
    bool held = false;
    if (reason == EngineErrorCode::tunnelDropped && m_failClosed) {
        auto engaging = m_failClosed->engage();
        held = co_await engaging;
    }
    if (!held) {
        std::exception_ptr failure;
        try {
            auto releasing = releaseDns();
            co_await releasing;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            log(QStringLiteral("macos engine: releasing the resolver after a lost session: ") + failureText(failure));
        }
    }
    setStatus({EngineState::error, reason});
    auto tearing = teardown();
    co_await tearing;
}

// ---- fail-closed hooks ----

QCoro::Task<void> MacosVpnEngine::loadFailClosedConfig() {
    auto reading = secret();
    const QString key = co_await reading;
    QStringList rules;
    if (m_readDirectRules) {
        try {
            auto readingRules = m_readDirectRules();
            rules = co_await readingRules;
        } catch (...) {
            rules.clear();
        }
    }
    QStringList nameservers;
    if (m_parts.sessionDns) {
        auto resolving = m_parts.sessionDns->resolve();
        nameservers = co_await resolving;
    }
    const QString block = m_parts.buildBlockConfig(nameservers, m_settings.dnsListen, rules, m_settings.controllerPort,
                                                   key, m_settings.mixedPort);
    auto loading = onController([block](MihomoRestClient& client) { return client.loadConfig(block); });
    co_await loading;
}

QCoro::Task<void> MacosVpnEngine::handNetworkBack() {
    if (m_connectOwnsNetwork) {
        // The connect in flight owns the DNS and TUN now; its own ending settles the network.
        m_handBackDeferred = true;
        co_return;
    }
    auto releasing = releaseDns();
    co_await releasing;
    auto switching = switchTunOff();
    co_await switching;
}

} // namespace tarvel
