/*
 * Decides when the home screen's warning pills are shown and with which texts. The constructors
 * watch providers, keep what they need in members and call `refresh`, which does nothing until
 * `ready` ends the constructor; after that a watched change runs `update`, which builds the whole
 * content from the members and hands it to `show`. The DNS capture and system proxy models also
 * listen to a capture object that can be replaced while they live, so they drop the old listeners
 * before taking the new one. The choices for the silent exit and the system proxy are free
 * functions that work from their arguments alone.
 */
#include "ui/home/home_warning_pills.h"

#include "base/clock.h"
#include "data/application/base_providers.h"
#include "data/session/connection_providers.h"
#include "data/dns_fallback/dns_fallback_providers.h"
#include "data/session/engine_providers.h"
#include "data/host/host_state_providers.h"
#include "data/session/routing_mode_providers.h"
#include "data/subscriptions/subscription_providers.h"
#include "i18n/app_localizations.h"
#include "platform/macos_dns_capture.h"
#include "platform/other_hosts/windows_system_proxy.h"
#include "ui/home/subscription_stops_traffic.h"
#include "ui/home/system_proxy_capture_tag.h"
#include "ui/routing/action_context.h"
#include "ui/servers/has_server_alternative.h"
#include "ui/subscriptions/open_provider_page.h"
#include "ui/subscriptions/refusal_names_session.h"
#include "base/detached.h"

#include <QGuiApplication>

namespace tarvel {

// Picks body and remedy separately, so they need not match one to one. With a stopped subscription
// and `alternative` false, the body is `stops` and the remedy is the provider page if there is
// one. With no subscription and `alternative` false, the body is still `noAlternative` but the
// remedy is `none`.
SilentExitAdvice silentExitAdvice(const std::optional<SubscriptionProfile>& connected, std::optional<bool> alternative,
                                  Timestamp now) {
    const bool stops = connected && subscriptionStopsTraffic(*connected, now);
    const bool noAlternative = alternative == false;
    SilentExitAdvice advice;
    // The order matters: a stopped subscription is named as the cause even when there is also no
    // other server to choose.
    advice.body = stops           ? SilentExitAdvice::Body::stops
                  : noAlternative ? SilentExitAdvice::Body::noAlternative
                                  : SilentExitAdvice::Body::otherwise;
    // Both remedies need a profile, for its page address or for its id and name, so without one no
    // button is offered.
    if (!connected) {
        advice.remedy = SilentExitRemedy::none;
    } else if (stops || noAlternative) {
        // A missing address and an empty one count the same, which keeps a button from appearing
        // with no page to open.
        const bool hasPage = connected->providerPageUrl && !connected->providerPageUrl->isEmpty();
        advice.remedy = hasPage ? SilentExitRemedy::providerPage : SilentExitRemedy::none;
    } else {
        advice.remedy = SilentExitRemedy::chooseServer;
    }
    return advice;
}

// A system proxy that is not taken over comes first: proxies set in the environment are then left
// unmentioned, even when there are some. They get their own texts only once `takenOver` is true;
// with an empty list as well, the returned content is hidden.
HomeWarningModel::Content systemProxyPillContent(const AppLocalizations& catalogue, bool takenOver,
                                                 std::optional<ProxyTakeoverRefusal> refusal,
                                                 const QStringList& environmentProxies) {
    if (!takenOver) {
        // The values fill `Content` by position: shown, label, caption, title, body, dismiss,
        // action. The empty last one means no remedy, so `hasAction` stays false. A refusal other
        // than `machinePolicy`, or none at all, gets the general body.
        return {true,
                catalogue.homeProxyUnprotectedLabel(),
                catalogue.homeProxyUnprotectedCaption(),
                catalogue.homeProxyUnprotectedTitle(),
                refusal == ProxyTakeoverRefusal::machinePolicy ? catalogue.homeProxyUnprotectedBodyPolicy()
                                                                : catalogue.homeProxyUnprotectedBody(),
                catalogue.homeOk(),
                {}};
    }
    if (environmentProxies.isEmpty()) {
        return {};
    }
    return {true,
            catalogue.homeProxyEnvironmentLabel(),
            catalogue.homeProxyEnvironmentCaption(),
            catalogue.homeProxyEnvironmentTitle(),
            catalogue.homeProxyEnvironmentBody(environmentProxies.join(QStringLiteral(", "))),
            catalogue.homeOk(),
            {}};
}

// --- Emergency channel ----------------------------------------------------------------------------

EmergencyChannelPillModel::EmergencyChannelPillModel(state::ProviderContainer& container, QObject* parent)
    : HomeWarningModel(container, parent) {
    watch(dnsFallbackEngagedProvider, [this](const bool& engaged) {
        m_engaged = engaged;
        refresh();
    });
    ready();
}

// The texts are looked up even while the pill is hidden; `show` throws them away when the first
// value is false.
void EmergencyChannelPillModel::update() {
    const AppLocalizations& t = texts();
    show({m_engaged, t.homeEmergencyLabel(), t.homeEmergencyCaption(), t.homeEmergencyTitle(), t.homeEmergencyBody(),
          t.homeOk(), {}});
}

// --- Traffic on hold ------------------------------------------------------------------------------

TrafficBlockedPillModel::TrafficBlockedPillModel(state::ProviderContainer& container, QObject* parent)
    : HomeWarningModel(container, parent) {
    watch(trafficBlockedProvider, [this](const bool& blocked) {
        m_blocked = blocked;
        refresh();
    });
    watch(trafficBlockHeldProvider, [this](const bool& held) {
        m_held = held;
        refresh();
    });
    ready();
}

// `m_held` changes only the caption and the body. It cannot bring the pill up by itself: with
// `m_blocked` false and `m_held` true the content is still hidden.
void TrafficBlockedPillModel::update() {
    const AppLocalizations& t = texts();
    show({m_blocked, t.homeTrafficBlockedLabel(),
          m_held ? t.homeTrafficBlockedCaptionHeld() : t.homeTrafficBlockedCaption(), t.homeTrafficBlockedTitle(),
          m_held ? t.homeTrafficBlockedBodyHeld() : t.homeTrafficBlockedBody(), t.homeOk(), {}});
}

// --- DNS capture ----------------------------------------------------------------------------------

DnsCapturePillModel::DnsCapturePillModel(state::ProviderContainer& container, QObject* parent)
    : HomeWarningModel(container, parent) {
    watch(dnsCaptureProvider, [this](const std::shared_ptr<MacosDnsCapture>& capture) { follow(capture); });
    watch(isConnectedProvider, [this](const bool& connected) {
        m_connected = connected;
        refresh();
    });
    ready();
}

// Moves the pill to another capture, or to none. The old listener is cancelled first so that it
// cannot write the former capture's flag over the new one. The flag's present value is read
// directly, because waiting for the next change would leave `m_captured` describing the old
// capture.
void DnsCapturePillModel::follow(std::shared_ptr<MacosDnsCapture> capture) {
    m_flag.cancel();
    m_capture = std::move(capture);
    m_captured = m_capture && m_capture->captured();
    if (m_capture) {
        m_flag = m_capture->capturedChanges().listen([this](const bool& captured) {
            m_captured = captured;
            refresh();
        });
    }
    // Runs for a null capture too, so that a pill shown for the former capture goes away.
    refresh();
}

void DnsCapturePillModel::update() {
    const AppLocalizations& t = texts();
    // `m_captured` is also false when there is no capture, so the capture itself is tested as
    // well; otherwise each connected session without one would show the warning.
    show({m_capture && m_connected && !m_captured, t.homeDnsUnprotectedLabel(), t.homeDnsUnprotectedCaption(),
          t.homeDnsUnprotectedTitle(), t.homeDnsUnprotectedBody(), t.homeOk(), {}});
}

// --- System proxy ---------------------------------------------------------------------------------

SystemProxyPillModel::SystemProxyPillModel(state::ProviderContainer& container, QObject* parent)
    : HomeWarningModel(container, parent) {
    watch(isConnectedProvider, [this](const bool& connected) {
        m_connected = connected;
        refresh();
    });
    watch(engineProvider, [this](const state::AsyncValue<std::shared_ptr<VpnEngine>>& engine) {
        const auto held = engine.value();
        // Two layers are tested before the cast: whether the provider holds a value at all, then
        // whether the engine pointer in it is set. Only the yes or no is kept, so the model does
        // not hold on to the engine.
        m_taggedEngine = held && *held && dynamic_cast<const SystemProxyCaptureTag*>(held->get()) != nullptr;
        refresh();
    });
    watch(systemProxyCaptureProvider, [this](const std::shared_ptr<WindowsSystemProxy>& capture) { follow(capture); });
    ready();
}

// Replaces the capture and its three listeners. All values are reset before the new capture is
// looked at, so with a null capture nothing of the former one remains.
void SystemProxyPillModel::follow(std::shared_ptr<WindowsSystemProxy> capture) {
    m_streams.clear();
    m_capture = std::move(capture);
    m_takenOver = false;
    m_refusal.reset();
    m_environment.clear();
    if (m_capture) {
        // A stream may have no latest value yet. Until one comes, the capture counts as not taken
        // over, without a refusal and without environment proxies.
        m_takenOver = m_capture->takenOver().latest().value_or(false);
        // The latest value is an optional within an optional; "nothing received yet" and "no
        // refusal" both become an empty `m_refusal`.
        m_refusal = m_capture->refusal().latest().value_or(std::nullopt);
        m_environment = m_capture->environmentProxies().latest().value_or(QStringList());
        m_streams.push_back(m_capture->takenOver().listen([this](const bool& value) {
            m_takenOver = value;
            refresh();
        }));
        m_streams.push_back(m_capture->refusal().listen([this](const std::optional<ProxyTakeoverRefusal>& value) {
            m_refusal = value;
            refresh();
        }));
        m_streams.push_back(m_capture->environmentProxies().listen([this](const QStringList& value) {
            m_environment = value;
            refresh();
        }));
    }
    refresh();
}

void SystemProxyPillModel::update() {
    // All three are needed, as they arrive from separate providers and in no fixed order.
    if (!m_connected || !m_taggedEngine || !m_capture) {
        show({});
        return;
    }
    // `m_takenOver` is set before this emits `changed`, so a handler that reads `environment` gets
    // the value that goes with the new content.
    show(systemProxyPillContent(texts(), m_takenOver, m_refusal, m_environment));
}

// --- Exit silent ----------------------------------------------------------------------------------

ExitSilentPillModel::ExitSilentPillModel(state::ProviderContainer& container, HomeActions actions, QQuickItem* view,
                                         QObject* parent)
    : HomeWarningModel(container, parent), m_view(view), m_actions(std::move(actions)),
      m_clock(container.read(wallClockProvider)) {
    // An opener given by the caller is kept. Filling in the empty one here lets `runAction` use it
    // without a test, unlike `openServers`, which has no default.
    if (!m_actions.openProviderPage) {
        m_actions.openProviderPage = providerPageOpener(container);
    }
    watch(isConnectedProvider, [this](const bool& connected) {
        m_connected = connected;
        refresh();
    });
    watch(exitAnswersProvider, [this](const std::optional<bool>& answers) {
        m_exitAnswers = answers;
        refresh();
    });
    watch(activeRefusalNamesSessionProvider, [this](const bool& explains) {
        m_refusalExplains = explains;
        refresh();
    });
    watch(connectedProfileIdProvider, [this](const std::optional<QString>& id) {
        m_connectedId = id;
        refresh();
    });
    watch(profilesProvider, [this](const state::AsyncValue<QList<SubscriptionProfile>>& profiles) {
        // While the list has no value it counts as empty. The connected id then matches no
        // profile, so the pill can still show but offers no remedy.
        m_profiles = profiles.value().value_or(QList<SubscriptionProfile>());
        refresh();
    });
    watch(proxyTopologyProvider, [this](const state::AsyncValue<std::optional<ProxyTopology>>& topology) {
        m_topology = topology;
        refresh();
    });
    watch(routingModeProvider, [this](const state::AsyncValue<RoutingMode>& mode) {
        m_mode = mode;
        refresh();
    });
    ready();
}

// Returns a copy of the first profile with the connected id, or nothing when there is no id or the
// id is not in the list.
std::optional<SubscriptionProfile> ExitSilentPillModel::connectedProfile() const {
    if (!m_connectedId) {
        return std::nullopt;
    }
    for (const SubscriptionProfile& profile : m_profiles) {
        if (profile.id == *m_connectedId) {
            return profile;
        }
    }
    return std::nullopt;
}

// `m_exitAnswers` has three states, and only a definite false shows the pill: an empty optional
// differs from false, so an unknown answer keeps it hidden.
void ExitSilentPillModel::update() {
    // The subscription's own pill tells the cause when the session fails on its refusal.
    if (!m_connected || m_exitAnswers != false || m_refusalExplains) {
        // Cleared along with the content so that `remedy` does not report an offer that is no
        // longer shown.
        m_advice = {};
        show({});
        return;
    }
    m_advice = silentExitAdvice(connectedProfile(), hasServerAlternative(m_topology, m_mode), m_clock->now());
    const AppLocalizations& t = texts();
    QString body;
    switch (m_advice.body) {
    case SilentExitAdvice::Body::stops:
        body = t.homeExitSilentBodyStops();
        break;
    case SilentExitAdvice::Body::noAlternative:
        body = t.homeExitSilentBodyNoAlternative();
        break;
    case SilentExitAdvice::Body::otherwise:
        body = t.homeExitSilentBody();
        break;
    }
    // Stays empty for `none`, which makes `hasAction` false and leaves the explainer with its
    // dismiss label alone.
    QString action;
    switch (m_advice.remedy) {
    case SilentExitRemedy::chooseServer:
        action = t.homeExitSilentChooseServer();
        break;
    case SilentExitRemedy::providerPage:
        action = t.homeExitSilentOpenAccount();
        break;
    case SilentExitRemedy::none:
        break;
    }
    show({true, t.homeExitSilentLabel(), t.homeExitSilentCaption(), t.homeExitSilentTitle(), body, t.homeOk(),
          action});
}

void ExitSilentPillModel::runAction() {
    const std::optional<SubscriptionProfile> profile = connectedProfile();
    // The state may have changed between the dialog opening and this call, so the pill and the
    // profile are checked again. The remedy followed is the current one in `m_advice`.
    if (!shown() || !profile) {
        return;
    }
    switch (m_advice.remedy) {
    case SilentExitRemedy::chooseServer:
        if (m_actions.openServers) {
            m_actions.openServers(m_view, *profile);
        } else {
            // Without an opener the choice is passed on as a signal, carrying the profile's id and
            // name.
            emit serversRequested(profile->id, profile->name);
        }
        break;
    case SilentExitRemedy::providerPage:
        if (profile->providerPageUrl) {
            auto context = std::make_shared<ItemActionContext>(m_view, texts());
            // The lambda captures copies of the opener, the shared context and the address instead
            // of `this`, so the detached run does not read this model's members later.
            runDetached([opener = m_actions.openProviderPage, context, page = *profile->providerPageUrl] {
                return opener(context, page);
            },
                        QStringLiteral("home: open the provider page"));
        }
        break;
    case SilentExitRemedy::none:
        break;
    }
}

// --- Private DNS ----------------------------------------------------------------------------------

PrivateDnsPillModel::PrivateDnsPillModel(state::ProviderContainer& container, QObject* parent)
    : HomeWarningModel(container, parent) {
    watch(isConnectedProvider, [this](const bool& connected) {
        m_connected = connected;
        refresh();
    });
    watch(privateDnsStateProvider, [this](const state::AsyncValue<std::optional<PrivateDnsState>>& value) {
        const auto& held = value.value();
        // Strict only when a value has arrived, it contains a state and that state's mode is
        // `strict`; while the setting is still loading the pill stays hidden.
        m_strict = held && *held && (*held)->mode == PrivateDnsMode::strict;
        refresh();
    });
    // The cast gives null when there is no GUI application, and resuming is then not followed.
    // Passing `this` as the context ends the connection when the model is destroyed.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) {
                resumed();
            }
        });
    }
    ready();
}

// Does not refresh the pill itself: the new reading comes back through the watch on this provider,
// which sets `m_strict` and refreshes.
void PrivateDnsPillModel::resumed() {
    container().invalidate(privateDnsStateProvider);
}

void PrivateDnsPillModel::update() {
    const AppLocalizations& t = texts();
    show({m_connected && m_strict, t.homePrivateDnsLabel(), t.homePrivateDnsCaption(), t.homePrivateDnsTitle(),
          t.homePrivateDnsBody(), t.homeOk(), {}});
}

} // namespace tarvel
