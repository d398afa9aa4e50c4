/*
 * Adapts the concrete daemon installer, DNS capture, session DNS follower and fail-closed guard to
 * the small interfaces the engine works against, so the engine sees value names and tasks rather
 * than the concrete types. The factory at the end builds the daemon, capture and follower at once,
 * but the guard needs hooks that belong to the engine, so it gets a maker function to call later.
 * Each adapter forwards its calls and keeps no state beyond the object it wraps. The remaining
 * entries are plain functions for the block-all configuration and for calls on a REST client.
 */
#include "platform/macos_vpn_engine_parts.h"

#include "mihomo/fail_closed_config.h"
#include "mihomo/fail_closed_guard.h"
#include "mihomo/fake_ip_dns.h"
#include "mihomo/mihomo_rest_client.h"
#include "mihomo/reload_preserving_routing.h"
#include "mihomo/session_dns_follower.h"
#include "platform/macos_daemon.h"
#include "platform/macos_dns_capture.h"

namespace tarvel {

namespace {

// Holds the installer by value, so the caller must keep this part alive until a task it returned
// has finished.
class DaemonPart final : public MacosEngineDaemon {
  public:
    // Unset digests fall back to the pinned ones, while a map that is set but empty is passed on
    // as it is.
    DaemonPart(Log log, const MacosPlatformSettings& platform, const MacosEnginePartsOptions& options)
        : m_daemon(std::move(log), platform, options.runner,
                   options.coreDigests ? *options.coreDigests : MacosDaemon::pinnedCoreDigests()) {}

    QCoro::Task<QString> inspectCore() override {
        auto inspecting = m_daemon.inspectCore();
        const CoreState state = co_await inspecting;
        // The enum becomes its name here because the engine's install plan takes the core state as
        // text.
        co_return coreStateName(state);
    }
    [[nodiscard]] bool installed() const override { return m_daemon.installed(); }
    [[nodiscard]] bool outdated() const override { return m_daemon.outdated(); }
    QCoro::Task<QString> stageCore() override {
        auto staging = m_daemon.stageCore();
        const QString dir = co_await staging;
        co_return dir;
    }
    QCoro::Task<void> install(QString stagingDir, QString secret) override {
        auto installing = m_daemon.install(stagingDir, secret);
        co_await installing;
    }
    QCoro::Task<void> uninstall() override {
        auto removing = m_daemon.uninstall();
        co_await removing;
    }
    QCoro::Task<void> cleanupLegacyUserTree() override {
        auto cleaning = m_daemon.cleanupLegacyUserTree();
        co_await cleaning;
    }
    // Runs without a coroutine, so a worker thread can call it directly; the document is moved
    // through rather than copied.
    [[nodiscard]] Json sessionConfig(Json document, const QString& secret, const QStringList& nameservers,
                                     const Log& onSubscriptionDns) const override {
        return m_daemon.sessionConfigFrom(std::move(document), secret, nameservers, onSubscriptionDns);
    }

  private:
    MacosDaemon m_daemon;
};

class DnsCapturePart final : public MacosEngineDnsCapture {
  public:
    explicit DnsCapturePart(std::shared_ptr<MacosDnsCapture> capture) : m_capture(std::move(capture)) {}

    QCoro::Task<QString> engage() override {
        // The local copy shares ownership, so the capture outlives the await even if this part is
        // destroyed meanwhile. The same holds in the two methods below.
        auto capture = m_capture;
        auto engaging = capture->engage();
        const DnsCaptureOutcome outcome = co_await engaging;
        co_return dnsCaptureOutcomeName(outcome);
    }
    QCoro::Task<bool> release() override {
        auto capture = m_capture;
        auto releasing = capture->release();
        const bool restored = co_await releasing;
        co_return restored;
    }
    QCoro::Task<void> repairIfStale() override {
        auto capture = m_capture;
        auto repairing = capture->repairIfStale();
        co_await repairing;
    }

  private:
    std::shared_ptr<MacosDnsCapture> m_capture;
};

class SessionDnsPart final : public MacosEngineSessionDns {
  public:
    SessionDnsPart(SessionDnsFollower::Log log, std::shared_ptr<SystemDnsResolvers> resolvers, int every)
        : m_follower(std::move(log), std::move(resolvers), every) {}

    QCoro::Task<QStringList> resolve() override {
        auto resolving = m_follower.resolve();
        const QStringList nameservers = co_await resolving;
        co_return nameservers;
    }
    QCoro::Task<void> follow(std::function<QCoro::Task<void>(QStringList)> apply,
                             std::function<bool()> isCurrent) override {
        // Both callbacks are moved into the follower, which decides whether and when to call them
        // during this tick.
        auto following = m_follower.follow(std::move(apply), std::move(isCurrent));
        co_await following;
    }

  private:
    SessionDnsFollower m_follower;
};

class TrafficBlockPart final : public MacosEngineTrafficBlock {
  public:
    // Builds the guard in place from whatever the maker passes, so the argument order there must
    // match the guard's own constructor.
    template <typename... Args> explicit TrafficBlockPart(Args&&... args) : m_guard(std::forward<Args>(args)...) {}

    QCoro::Task<bool> engage() override {
        auto engaging = m_guard.engage();
        const bool held = co_await engaging;
        co_return held;
    }
    QCoro::Task<void> release(QString reason) override {
        auto releasing = m_guard.release(reason);
        co_await releasing;
    }
    void supersededByWorkingSession() override { m_guard.supersededByWorkingSession(); }
    void dispose() override { m_guard.dispose(); }
    [[nodiscard]] bool active() const override { return m_guard.active(); }

  private:
    FailClosedGuard m_guard;
};

} // namespace

MacosVpnEngineParts makeMacosVpnEngineParts(const MacosPlatformSettings& platform,
                                            std::shared_ptr<MacosDnsCapture> dnsCapture,
                                            std::shared_ptr<SystemDnsResolvers> systemResolvers,
                                            std::function<void(const QString&)> log, std::shared_ptr<Clock> clock,
                                            MacosEnginePartsOptions options) {
    MacosVpnEngineParts parts;
    parts.daemon = std::make_shared<DaemonPart>(log, platform, options);
    // The capture adapter dereferences its pointer unchecked, so a null capture must leave the
    // part empty instead of being wrapped.
    if (dnsCapture) {
        parts.dnsCapture = std::make_shared<DnsCapturePart>(std::move(dnsCapture));
    }
    // The follower's interval is a number of ticks, not a time.
    parts.sessionDns = std::make_shared<SessionDnsPart>(log, std::move(systemResolvers), options.followEvery);
    const auto hold = options.failClosedHold;
    // Clock and hold are captured by value because the engine calls this after the factory has
    // returned and its options are gone. Each call makes a new guard; with the default options it
    // gets a hold of 30000 ms.
    parts.makeTrafficBlock = [clock, hold](MacosVpnEngineParts::Action loadBlock, MacosVpnEngineParts::Action handBack,
                                           MacosVpnEngineParts::Log guardLog, MacosVpnEngineParts::OnChange onChange,
                                           MacosVpnEngineParts::ReadKillSwitch readKillSwitch) {
        return std::make_unique<TrafficBlockPart>(std::move(loadBlock), std::move(handBack), std::move(guardLog),
                                                  std::move(onChange), std::move(readKillSwitch), clock, hold);
    };
    parts.buildBlockConfig = [](const QStringList& nameservers, const QString& dnsListen,
                                const QStringList& directRules, int controllerPort, const QString& secret,
                                int mixedPort) {
        return QString::fromStdString(buildFailClosedConfig(fakeIpDnsBlock(nameservers, dnsListen), directRules,
                                                            controllerPort, secret, mixedPort));
    };
    // Hands back the client's task without awaiting it, so the referenced client must stay alive
    // until the caller's await ends. The reload below has the same need.
    parts.isPlaceholder = [](MihomoRestClient& client) { return client.isFailClosedPlaceholder(); };
    parts.reloadPreservingRouting = [](MihomoRestClient& client, Json configuration) {
        return reloadPreservingRouting(client, std::move(configuration));
    };
    return parts;
}

} // namespace tarvel
