#pragma once

#include "base/stream.h"
#include "connection/session_failure.h"
#include "platform/other_hosts/private_dns.h"
#include "platform/system_proxy_settings.h"
#include "state/async_value.h"
#include "subscription/subscription_profile.h"
#include "ui/home/home_warning_model.h"
#include "vpn_engine/proxy_topology.h"
#include "vpn_engine/routing_mode.h"

#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>

#include <memory>
#include <optional>

namespace tarvel {

class Clock;
class MacosDnsCapture;
class VpnEngine;
class WindowsSystemProxy;

/// What the exit-silent pill offers, in this order.
enum class SilentExitRemedy { chooseServer, providerPage, none };

/// The exit-silent explainer's choice: its remedy and which body explains.
struct SilentExitAdvice {
    enum class Body { stops, noAlternative, otherwise };
    SilentExitRemedy remedy = SilentExitRemedy::none;
    Body body = Body::otherwise;

    bool operator==(const SilentExitAdvice&) const = default;
};

/// For the connected subscription (none when its id names none): when the provider stopped
/// serving it or nothing else can be chosen (`alternative` false; none, not yet known, is not
/// false), its provider page when it has one; otherwise another server.
[[nodiscard]] SilentExitAdvice silentExitAdvice(const std::optional<SubscriptionProfile>& connected,
                                                std::optional<bool> alternative, Timestamp now);

/// The system-proxy pill of a session captured through the system proxy: while not taken over,
/// "Apps go around the VPN" (its body by the refusal); once taken over, the proxies set in the
/// environment, when there are any.
[[nodiscard]] HomeWarningModel::Content systemProxyPillContent(const AppLocalizations& catalogue, bool takenOver,
                                                              std::optional<ProxyTakeoverRefusal> refusal,
                                                              const QStringList& environmentProxies);

/// While the emergency DNS tunnel carries the session.
class EmergencyChannelPillModel final : public HomeWarningModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the home screen's view model")
public:
    explicit EmergencyChannelPillModel(state::ProviderContainer& container, QObject* parent = nullptr);

protected:
    void update() override;

private:
    bool m_engaged = false;
};

/// While the fail-closed block holds all traffic; worded by whether the block is held.
class TrafficBlockedPillModel final : public HomeWarningModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the home screen's view model")
public:
    explicit TrafficBlockedPillModel(state::ProviderContainer& container, QObject* parent = nullptr);

protected:
    void update() override;

private:
    bool m_blocked = false;
    bool m_held = false;
};

/// While connected with the system DNS not captured; follows the capture's flag.
class DnsCapturePillModel final : public HomeWarningModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the home screen's view model")
public:
    explicit DnsCapturePillModel(state::ProviderContainer& container, QObject* parent = nullptr);

protected:
    void update() override;

private:
    void follow(std::shared_ptr<MacosDnsCapture> capture);

    std::shared_ptr<MacosDnsCapture> m_capture;
    Subscription m_flag;
    bool m_connected = false;
    bool m_captured = false;
};

/// While connected through an engine that captures with the system proxy; follows the capture's
/// flags and lists. Never on macOS.
class SystemProxyPillModel final : public HomeWarningModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the home screen's view model")
    /// Whether the pill shown is the one of the proxies set in the environment (taken over),
    /// rather than the one of the system proxy that could not be taken over.
    Q_PROPERTY(bool environment READ environment NOTIFY changed)
public:
    explicit SystemProxyPillModel(state::ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] bool environment() const { return shown() && m_takenOver; }

protected:
    void update() override;

private:
    void follow(std::shared_ptr<WindowsSystemProxy> capture);

    std::shared_ptr<WindowsSystemProxy> m_capture;
    std::vector<Subscription> m_streams;
    bool m_connected = false;
    bool m_taggedEngine = false;
    bool m_takenOver = false;
    std::optional<ProxyTakeoverRefusal> m_refusal;
    QStringList m_environment;
};

/// While connected and the exit did not answer its last probe, unless the active subscription's
/// refusal already explains it (its own pill does); offers another server or the provider page.
class ExitSilentPillModel final : public HomeWarningModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the home screen's view model")
public:
    /// Its remedy opens from `view`, the home screen.
    ExitSilentPillModel(state::ProviderContainer& container, HomeActions actions, QQuickItem* view,
                        QObject* parent = nullptr);

    [[nodiscard]] SilentExitRemedy remedy() const { return m_advice.remedy; }
    Q_INVOKABLE void runAction() override;

signals:
    /// "Choose a server" without an opener of its own: the view opens the servers page.
    void serversRequested(const QString& id, const QString& name);

protected:
    void update() override;

private:
    [[nodiscard]] std::optional<SubscriptionProfile> connectedProfile() const;

    QPointer<QQuickItem> m_view;
    HomeActions m_actions;
    std::shared_ptr<Clock> m_clock;
    bool m_connected = false;
    std::optional<bool> m_exitAnswers;
    bool m_refusalExplains = false;
    std::optional<QString> m_connectedId;
    QList<SubscriptionProfile> m_profiles;
    state::AsyncValue<std::optional<ProxyTopology>> m_topology;
    state::AsyncValue<RoutingMode> m_mode;
    SilentExitAdvice m_advice;
};

/// While connected and the host's private DNS is strict (Android only); reads the setting again
/// each time the application is resumed.
class PrivateDnsPillModel final : public HomeWarningModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the home screen's view model")
public:
    explicit PrivateDnsPillModel(state::ProviderContainer& container, QObject* parent = nullptr);

    /// The application came back to the front.
    void resumed();

protected:
    void update() override;

private:
    bool m_connected = false;
    bool m_strict = false;
};

} // namespace tarvel
