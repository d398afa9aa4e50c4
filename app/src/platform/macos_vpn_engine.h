#pragma once

#include "base/clock.h"
#include "base/serial_queue.h"
#include "base/stream.h"
#include "platform/core_install_plan.h"
#include "platform/macos_vpn_engine_parts.h"
#include "vpn_engine/adoptable_session.h"
#include "vpn_engine/releasable_traffic_block.h"
#include "vpn_engine/removable_helper.h"
#include "vpn_engine/routing_mode_observation.h"
#include "vpn_engine/vpn_engine.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarvel {

class MacosDnsCapture;
class MihomoRestClient;
class SystemDnsResolvers;

/// Addresses and waits; the defaults are the production values.
struct MacosVpnEngineSettings {
    QString controllerHost = QStringLiteral("127.0.0.1");
    int controllerPort = 9188;
    /// The mixed port of the block-all configuration.
    int mixedPort = 7897;
    /// Where the block-all configuration's DNS listener binds.
    QString dnsListen = QStringLiteral("127.0.0.1:53");
    std::chrono::milliseconds healthInterval{5000};
    int healthFailureLimit = 2;
    int captureAttempts = 4;
    std::chrono::milliseconds captureRetryPause{250};
    int daemonWaitTries = 40;
    std::chrono::milliseconds daemonWaitPause{300};
    int controllerWaitTries = 40;
    std::chrono::milliseconds controllerWaitPause{250};
    int tunnelProbeTries = 8;
    std::chrono::milliseconds tunnelProbePause{250};
};

/// The macOS engine: drives the root-run core through its REST controller, captures the system
/// DNS, watches the session and holds traffic blocked fail-closed when a session is lost. Every
/// operation that changes the core or the session runs on one queue.
class MacosVpnEngine final : public VpnEngine,
                             public ReleasableTrafficBlock,
                             public AdoptableSession,
                             public RoutingModeObservation,
                             public RemovableHelper {
  public:
    using Log = std::function<void(const QString&)>;
    using OnTrafficBlock = std::function<void(bool blocked, bool held)>;
    using ReadKillSwitch = std::function<QCoro::Task<bool>()>;
    using ReadDirectRules = std::function<QCoro::Task<QStringList>()>;
    using ReadSecret = std::function<QCoro::Task<QString>()>;

    using Settings = MacosVpnEngineSettings;

    MacosVpnEngine(MacosVpnEngineParts parts, Log log, OnTrafficBlock onTrafficBlock, ReadKillSwitch readKillSwitch,
                   ReadDirectRules readDirectRules, ReadSecret readSecret, Settings settings,
                   std::shared_ptr<Clock> clock = Clock::system());
    /// The engine over the real daemon installer, DNS capture (none: sessions run without one),
    /// session DNS follower and fail-closed guard. The controller port, the mixed port and the
    /// DNS listen address are taken from `platform`; `settings` gives the waits.
    MacosVpnEngine(std::shared_ptr<MacosDnsCapture> dnsCapture, std::shared_ptr<SystemDnsResolvers> systemResolvers,
                   Log log, OnTrafficBlock onTrafficBlock, ReadKillSwitch readKillSwitch,
                   ReadDirectRules readDirectRules, ReadSecret readSecret, const MacosPlatformSettings& platform,
                   Settings settings = {}, MacosEnginePartsOptions options = {},
                   std::shared_ptr<Clock> clock = Clock::system());
    ~MacosVpnEngine() override;
    MacosVpnEngine(const MacosVpnEngine&) = delete;
    MacosVpnEngine& operator=(const MacosVpnEngine&) = delete;

    QCoro::Task<void> connect(QString configuration) override;
    QCoro::Task<void> connectParsed(ConfigDocument configuration) override;
    QCoro::Task<void> disconnect() override;
    /// Takes over a session still running in the core; never fails.
    QCoro::Task<bool> adopt(std::optional<QString> sessionYaml) override;
    QCoro::Task<void> selectNode(QString group, QString node) override;
    QCoro::Task<void> setRoutingMode(RoutingMode mode, bool closeConnections) override;
    /// Tears the session down and removes the privileged daemon (one administrator prompt); the
    /// status ends `disconnected` whatever the prompt answers, and its failure is passed on.
    QCoro::Task<void> removeHelper() override;
    QCoro::Task<void> dispose() override;

    [[nodiscard]] EngineStatus status() const override { return *m_status.latest(); }
    [[nodiscard]] Stream<EngineStatus> statusStream() const override { return m_status.stream(); }
    [[nodiscard]] Stream<Traffic> trafficStream() const override { return m_traffic.stream(); }
    [[nodiscard]] Stream<CoreLogEvent> logStream(CoreLogLevel level) override;
    QCoro::Task<std::optional<ConnectionsSnapshot>> connections() override;
    QCoro::Task<std::optional<ProxyTopology>> proxies() override;
    QCoro::Task<std::optional<std::int64_t>> testLatency(QString node) override;
    QCoro::Task<std::optional<DelayMap>> testGroupLatency(QString group) override;
    QCoro::Task<RoutingMode> currentRoutingMode() override;

    [[nodiscard]] bool trafficBlocked() const override;
    QCoro::Task<void> releaseTrafficBlock(QString reason) override;
    /// Whether the LaunchDaemon property list exists.
    QCoro::Task<bool> helperInstalled() override;

    /// The plan for a daemon with these readings (before the health check).
    [[nodiscard]] static CoreInstallPlan planFor(bool installed, bool outdated, const QString& coreState);

    [[nodiscard]] const Settings& settings() const { return m_settings; }
    /// `settings` with the addresses of `platform`.
    [[nodiscard]] static Settings withAddressesOf(Settings settings, const MacosPlatformSettings& platform);

  private:
    using Token = std::shared_ptr<int>;
    using Client = std::shared_ptr<MihomoRestClient>;

    /// The session configuration's load body and the lines its DNS report gave.
    struct SessionBuild {
        QByteArray body;
        QStringList report;
    };

    QCoro::Task<void> connectSteps(ConfigDocument configuration, std::uint64_t mark);
    /// Whether a disconnect was asked for since the connect of `mark` was.
    [[nodiscard]] bool withdrawn(std::uint64_t mark) const { return mark != m_disconnectRequests; }
    /// Ends the connect in flight when a disconnect was asked for meanwhile.
    void throwIfWithdrawn() const;
    QCoro::Task<SessionBuild> buildSession(ConfigDocument configuration, QString secret, QStringList nameservers);
    QCoro::Task<void> installSteps(CoreInstallPlan plan, QString secret);
    QCoro::Task<void> disconnectSteps();
    QCoro::Task<bool> adoptSteps(std::optional<QString> sessionYaml);
    QCoro::Task<void> removeHelperSteps();
    QCoro::Task<void> disposeSteps();
    QCoro::Task<void> selectNodeSteps(QString group, QString node);
    QCoro::Task<void> setRoutingModeSteps(RoutingMode mode, bool closeConnections);

    QCoro::Task<QString> secret();
    QCoro::Task<bool> daemonHealthy(QString secret);
    QCoro::Task<void> waitForDaemon(QString secret);
    QCoro::Task<void> waitForController(Client rest);
    QCoro::Task<std::optional<QString>> captureDns();
    /// Runs `step` on the session client, else on a temporary client closed afterwards.
    QCoro::Task<void> onController(std::function<QCoro::Task<void>(MihomoRestClient&)> step);
    /// TUN off through the session client, else a temporary one.
    QCoro::Task<void> switchTunOff();
    /// The same with every failure ignored.
    QCoro::Task<void> switchTunOffQuietly();
    /// TUN off through `client`; a failure is ignored.
    static QCoro::Task<void> switchTunOffQuietly(Client client);
    /// Gives the system DNS back when there is a capture object.
    QCoro::Task<void> releaseDns();
    /// DNS back, TUN off, the control session torn down, then `disconnected`.
    QCoro::Task<void> stopSession();
    QCoro::Task<void> closeClient(Client client);
    QCoro::Task<void> teardown();

    void subscribeTraffic();
    void onTrafficEnded();
    QCoro::Task<void> probeTunnel(Token token);
    void startHealthWatch(Token token);
    void stopHealthWatch();
    QCoro::Task<void> healthTick(Token token);
    QCoro::Task<void> followNetwork(Client rest, Token token);
    QCoro::Task<void> followStep(Client rest, Token token, std::optional<QString>* failedOutcome);
    QCoro::Task<void> reapply(Client rest, QString configText, QStringList nameservers,
                              std::optional<QString>* failedOutcome);
    QCoro::Task<void> reportSessionLost(QString reason, Token token);
    QCoro::Task<void> sessionLostSteps(QString reason, Token token);

    QCoro::Task<void> loadFailClosedConfig();
    QCoro::Task<void> handNetworkBack();

    [[nodiscard]] Client requireSession() const;
    [[nodiscard]] Client makeClient(const QString& secret) const;
    [[nodiscard]] bool isCurrent(const Token& token) const { return token && m_token == token; }
    void setStatus(EngineStatus status);
    void log(const QString& line) const;
    [[nodiscard]] QString redact(QString line) const;

    MacosVpnEngineParts m_parts;
    Log m_log;
    OnTrafficBlock m_onTrafficBlock;
    ReadKillSwitch m_readKillSwitch;
    ReadDirectRules m_readDirectRules;
    ReadSecret m_readSecret;
    Settings m_settings;
    std::shared_ptr<Clock> m_clock;

    StreamController<EngineStatus> m_status{EngineStatus{}};
    StreamController<Traffic> m_traffic;
    SerialQueue m_queue;
    std::unique_ptr<MacosEngineTrafficBlock> m_failClosed;

    Client m_rest;
    Subscription m_trafficSubscription;
    std::optional<QString> m_secret;
    std::unique_ptr<TimerHandle> m_healthTimer;
    int m_healthFailures = 0;
    Token m_token;
    bool m_followBusy = false;
    std::optional<QString> m_sessionConfig;
    // A connect owns the network from its start to its end; a hand-back meanwhile waits for it.
    bool m_connectOwnsNetwork = false;
    bool m_handBackDeferred = false;
    // Counts the disconnects asked for: a connect under way that sees the count move ends at its
    // next wait, and the disconnect queued behind it takes down what it had set up.
    std::uint64_t m_disconnectRequests = 0;
    std::optional<std::uint64_t> m_connectMark;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tarvel
