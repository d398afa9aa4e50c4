#pragma once

#include "base/clock.h"
#include "base/process_runner.h"
#include "base/yaml_json.h"
#include "platform/macos_platform_settings.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tarvel {

class MacosDnsCapture;
class MihomoRestClient;
class SystemDnsResolvers;

/// What the engine needs of the privileged daemon installer.
class MacosEngineDaemon {
  public:
    using Log = std::function<void(const QString&)>;
    virtual ~MacosEngineDaemon() = default;

    /// The installed core's state by value name: "missing", "unusable", "stale" or "pinned".
    virtual QCoro::Task<QString> inspectCore() = 0;
    /// The LaunchDaemon property list exists.
    [[nodiscard]] virtual bool installed() const = 0;
    /// The property list predates the root-owned tree.
    [[nodiscard]] virtual bool outdated() const = 0;
    /// A staging folder holding the verified core.
    virtual QCoro::Task<QString> stageCore() = 0;
    /// Installs (or reinstalls) the daemon from the staging folder, behind one administrator prompt.
    virtual QCoro::Task<void> install(QString stagingDir, QString secret) = 0;
    /// Removes the daemon, behind one administrator prompt.
    virtual QCoro::Task<void> uninstall() = 0;
    /// Removes the user-owned core folder of earlier versions; never fails.
    virtual QCoro::Task<void> cleanupLegacyUserTree() = 0;
    /// The session configuration loaded into the running core, from the subscription's parsed
    /// document. Called on a worker: it may read only what does not change after construction.
    [[nodiscard]] virtual Json sessionConfig(Json document, const QString& secret, const QStringList& nameservers,
                                             const Log& onSubscriptionDns) const = 0;
};

/// What the engine needs of the system DNS capture. Outcomes are given by value name
/// ("captured", "resolverNotReady", ...).
class MacosEngineDnsCapture {
  public:
    virtual ~MacosEngineDnsCapture() = default;
    /// Points the system DNS at the core's listener; never fails.
    virtual QCoro::Task<QString> engage() = 0;
    /// Restores the recorded servers; true when nothing is left to restore. Never fails.
    virtual QCoro::Task<bool> release() = 0;
    /// Restores a capture left by an earlier run.
    virtual QCoro::Task<void> repairIfStale() = 0;
};

/// What the engine needs of the fail-closed guard.
class MacosEngineTrafficBlock {
  public:
    virtual ~MacosEngineTrafficBlock() = default;
    /// Loads and holds the block-all configuration: true when it is held.
    virtual QCoro::Task<bool> engage() = 0;
    /// Lifts the block and hands the network back; never fails.
    virtual QCoro::Task<void> release(QString reason) = 0;
    /// A working session replaced the block: the hold ends without a hand-back.
    virtual void supersededByWorkingSession() = 0;
    /// Cancels the pending release; a loaded block stays in the core.
    virtual void dispose() = 0;
    /// Whether traffic is held blocked.
    [[nodiscard]] virtual bool active() const = 0;
};

/// What the engine needs of the session DNS follower.
class MacosEngineSessionDns {
  public:
    virtual ~MacosEngineSessionDns() = default;
    /// The session's initial upstream nameservers.
    virtual QCoro::Task<QStringList> resolve() = 0;
    /// One watch tick: re-applies a changed upstream through `apply` while `isCurrent` holds; never fails.
    virtual QCoro::Task<void> follow(std::function<QCoro::Task<void>(QStringList)> apply,
                                     std::function<bool()> isCurrent) = 0;
};

/// The collaborators of `MacosVpnEngine`, made once for the engine's life.
struct MacosVpnEngineParts {
    using Action = std::function<QCoro::Task<void>()>;
    using Log = std::function<void(const QString&)>;
    using OnChange = std::function<void(bool blocked, bool held)>;
    using ReadKillSwitch = std::function<QCoro::Task<bool>()>;

    std::shared_ptr<MacosEngineDaemon> daemon;
    /// None: sessions run without DNS capture and count as captured.
    std::shared_ptr<MacosEngineDnsCapture> dnsCapture;
    std::shared_ptr<MacosEngineSessionDns> sessionDns;
    /// Makes the fail-closed guard around the engine's two hooks.
    std::function<std::unique_ptr<MacosEngineTrafficBlock>(Action loadBlock, Action handBack, Log log,
                                                           OnChange onChange, ReadKillSwitch readKillSwitch)>
        makeTrafficBlock;
    /// The block-all configuration (JSON text) from the session nameservers, the DNS listen
    /// address, the user's direct rules, the controller port, the secret and the mixed port.
    std::function<QString(const QStringList& nameservers, const QString& dnsListen, const QStringList& directRules,
                          int controllerPort, const QString& secret, int mixedPort)>
        buildBlockConfig;
    /// Whether the running core holds the block-all configuration.
    std::function<QCoro::Task<bool>(MihomoRestClient&)> isPlaceholder;
    /// Loads a configuration keeping the routing mode and the groups' choices.
    std::function<QCoro::Task<void>(MihomoRestClient&, Json)> reloadPreservingRouting;
};

/// How the production collaborators are made.
struct MacosEnginePartsOptions {
    std::chrono::milliseconds failClosedHold{30000};
    /// The follower re-reads the host's resolvers on every this many watch ticks.
    int followEvery = 12;
    /// Runs the daemon's tools; none means the shared process runner.
    std::shared_ptr<ProcessRunner> runner;
    /// The core digests the installer accepts; none means the pinned ones.
    std::optional<std::map<QString, QString>> coreDigests;
};

/// The production collaborators: the daemon installer on `platform`, `dnsCapture` (or none), the
/// session DNS follower over `systemResolvers` (or none), the fail-closed guard, the block-all
/// configuration and the core's placeholder test. Every line they log goes to `log`.
[[nodiscard]] MacosVpnEngineParts
makeMacosVpnEngineParts(const MacosPlatformSettings& platform, std::shared_ptr<MacosDnsCapture> dnsCapture,
                        std::shared_ptr<SystemDnsResolvers> systemResolvers, std::function<void(const QString&)> log,
                        std::shared_ptr<Clock> clock, MacosEnginePartsOptions options = {});

} // namespace tarvel
