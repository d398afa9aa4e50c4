/*
 * Gathers the connection, profiles, failure, routing, chart and language from the state graph into
 * the texts and layout the home screen shows. Each watched value is stored in a field and followed
 * by a full rebuild: first the session's texts, then the layout, which uses some of their results.
 * Sizes and scale come from the view and touch the layout only. A tap on the power button goes the
 * other way, to the connection controller or to the connect action.
 */
#include "ui/home/home_view_model.h"
#include "data/session/session_generation.h"

#include "base/detached.h"
#include "data/application/base_providers.h"
#include "data/session/connection_providers.h"
#include "data/dns_fallback/dns_fallback_providers.h"
#include "data/session/engine_providers.h"
#include "data/settings/locale_notifier.h"
#include "data/notify/notification_localizations.h"
#include "data/session/routing_mode_providers.h"
#include "data/session/session_failure_providers.h"
#include "data/subscriptions/subscription_providers.h"
#include "data/settings/traffic_chart_visible_notifier.h"
#include "controls/app_message_area.h"
#include "i18n/app_localizations.h"
#include "ui/connection/connection_intent.h"
#include "ui/connection/exit_line.h"
#include "ui/connection/session_tone.h"
#include "ui/home/cat_peek_overlay_model.h"
#include "ui/home/home_status_copy.h"
#include "ui/home/home_warning_pills.h"
#include "ui/home/subscription_stops_traffic.h"
#include "ui/home/tun_recovery_banner_model.h"
#include "ui/root/app_version_model.h"
#include "ui/routing/action_context.h"
#include "ui/routing/routing_mode_view_model.h"
#include "ui/traffic/session_stats_model.h"
#include "ui/traffic/traffic_section_model.h"


namespace tarvel {

// The actions parameter is moved into m_actions, so the models built from the actions are given
// the member and not the parameter. The child models have this object as their parent and are
// deleted with it.
HomeViewModel::HomeViewModel(state::ProviderContainer& container, HomeActions actions, QQuickItem* view)
    : state::ViewModel(container, view), m_view(view), m_actions(std::move(actions)),
      m_clock(container.read(wallClockProvider)), m_section(new TrafficSectionModel(container, this)),
      m_routing(new RoutingModeViewModel(container, view, this)),
      m_cat(new CatPeekOverlayModel(container, m_clock, this)), m_version(new AppVersionModel(container, this)),
      m_emergency(new EmergencyChannelPillModel(container, this)),
      m_trafficBlocked(new TrafficBlockedPillModel(container, this)),
      m_dnsCapture(new DnsCapturePillModel(container, this)), m_systemProxy(new SystemProxyPillModel(container, this)),
      m_exitSilent(new ExitSilentPillModel(container, m_actions, view, this)),
      m_privateDns(new PrivateDnsPillModel(container, this)),
      m_banner(new TunRecoveryBannerModel(container, m_actions, view, this)) {
    // Read once and not watched: the capability is taken as fixed for the life of this view model.
    m_vpnAvailable = container.read(platformCapabilitiesProvider).supportsVpn;
    watch(connectionStateProvider, [this](const state::AsyncValue<ConnectionUiState>& value) {
        // While the connection state has no value, a default one stands in, so the rest of the
        // code needs no loading case.
        m_state = value.value().value_or(ConnectionUiState{});
        rebuild();
    });
    watch(connectedProfileProvider, [this](const std::optional<SubscriptionProfile>& profile) {
        m_connectedProfile = profile;
        rebuild();
    });
    watch(activeProfileProvider, [this](const std::optional<SubscriptionProfile>& profile) {
        m_activeProfile = profile;
        rebuild();
    });
    watch(currentSessionFailureProvider, [this](const std::optional<SessionFailure>& failure) {
        m_failure = failure;
        rebuild();
    });
    watch(trafficBlockedProvider, [this](const bool& blocked) {
        m_blocked = blocked;
        rebuild();
    });
    watch(trafficChartVisibleProvider, [this](const bool& asked) {
        m_chartAsked = asked;
        rebuild();
    });
    watch(routingModeApplyStatusProvider, [this](const RoutingModeApplyStatus& status) {
        m_routingIdle = status == RoutingModeApplyStatus::idle;
        rebuild();
    });
    watch(dnsFallbackEngagedProvider, [this](const bool& engaged) {
        m_dnsFallbackEngaged = engaged;
        rebuild();
    });
    // The locale itself is not stored; rebuild() fetches the catalogue again through texts().
    watch(localeProvider, [this](const auto&) { rebuild(); });
    // The statistics' width follows the language and the scale.
    connect(m_section->stats(), &SessionStatsModel::textsChanged, this, &HomeViewModel::updateLayout);
    // Until this is set, updateSession and updateLayout return at once, so a callback that runs
    // during construction cannot publish half-filled fields. The rebuild that follows makes the
    // first full pass.
    m_ready = true;
    rebuild();
}

HomeViewModel::~HomeViewModel() = default;

const AppLocalizations& HomeViewModel::texts() const {
    return notificationLocalizations(container());
}

bool HomeViewModel::routingFeedbackShown() const {
    return connected() && !m_routingIdle;
}

void HomeViewModel::setScreenWidth(qreal width) {
    if (width == m_inputs.width) {
        return;
    }
    m_inputs.width = width;
    updateLayout();
}

void HomeViewModel::setScreenHeight(qreal height) {
    if (height == m_inputs.height) {
        return;
    }
    m_inputs.height = height;
    updateLayout();
}

// The window's width is not a layout input of its own; it counts only through the statistics'
// width worked out from it.
void HomeViewModel::setWindowWidth(qreal width) {
    if (width == m_windowWidth) {
        return;
    }
    m_windowWidth = width;
    updateLayout();
}

void HomeViewModel::setUiScale(qreal scale) {
    // Written as a negation so that a scale that is not a number is turned away along with 0 and
    // below.
    if (scale == m_inputs.uiScale || !(scale > 0)) {
        return;
    }
    m_inputs.uiScale = scale;
    m_inputs.textScale = scale;
    // The statistics get the new scale before the layout is worked out, because updateLayout asks
    // them for their width.
    m_section->stats()->setUiScale(scale);
    updateLayout();
}

void HomeViewModel::rebuild() {
    // The session goes first: updateLayout reads the connected name that updateSession sets.
    updateSession();
    updateLayout();
}

void HomeViewModel::updateSession() {
    if (!m_ready) {
        return;
    }
    const AppLocalizations& t = texts();
    const EngineState state = engineState();
    const bool silent = isExitSilent(m_state.exitAnswers);
    // Judged against the clock at the moment of this rebuild; without an active profile it is
    // false.
    const bool stops = m_activeProfile && subscriptionStopsTraffic(*m_activeProfile, m_clock->now());

    if (m_vpnAvailable) {
        const HomeStatusCopy copy = homeStatusCopy(t, state, m_state.errorCode, m_state.exitNode, silent, m_failure,
                                                   stops, m_blocked);
        m_headline = copy.headline;
        // The status copy leaves its line empty while connected, so the exit line is put in its
        // place here.
        m_subLabel = state == EngineState::connected
                         ? exitLineFor(t, m_state.exitNode, m_state.latencyMs, m_state.exitTarget)
                         : copy.line;
        m_actionLabel = homeActionLabel(t, state);
        m_tone = sessionToneFor(state, m_state.exitNode, silent, m_failure);
    } else {
        // Without VPN support these fixed texts replace the status copy, and the empty action
        // label leaves the button without one.
        m_headline = t.homeUnavailableHeadline();
        m_subLabel = t.homeUnavailableLine();
        m_actionLabel.clear();
        m_tone = Tone::Idle;
    }
    m_heroState = homeHeroState(m_vpnAvailable, state);
    m_heroIcon = homeHeroIcon(m_vpnAvailable, state);
    // Cleared on each pass, so a name from an earlier session does not stay after a disconnect,
    // even if the connected profile is still set.
    m_connectedName.reset();
    if (state == EngineState::connected && m_connectedProfile) {
        m_connectedName = m_connectedProfile->name;
    }
    emit sessionChanged();
}

void HomeViewModel::updateLayout() {
    if (!m_ready) {
        return;
    }
    m_inputs.statsWidth = m_section->stats()->statsWidth(m_windowWidth);
    m_inputs.connected = connected();
    m_inputs.chartVisible = chartVisible();
    m_inputs.failure = m_failure.has_value();
    m_inputs.hasSessionStart = m_state.sessionStart.has_value();
    // All three are needed: a failure without a connected name asks for no extra room at the top.
    m_inputs.topLabelRoom = connected() && m_connectedName.has_value() && m_failure.has_value();
    const HomeLayout next = homeLayout(m_inputs);
    // The statistics' width is compared on its own because a change in it can leave the layout
    // equal. In a tall window they fit whatever their width, so going from 180 to 200 alters no
    // layout field, yet the view still has to be told.
    if (next == m_layout && m_inputs.statsWidth == m_shownStatsWidth) {
        return;
    }
    m_layout = next;
    m_shownStatsWidth = m_inputs.statsWidth;
    emit layoutChanged();
}

void HomeViewModel::tap() {
    const AppLocalizations& t = texts();
    // Comes before the intent is looked at, so where there is no VPN a tap only explains itself
    // and starts nothing.
    if (!m_vpnAvailable) {
        (void)showAppToast(m_view, t.homeUnavailableLine(), AppToastKind::info);
        return;
    }
    if (connectionIntentFor(engineState()) == ConnectionIntent::disconnect) {
        const auto controller = container().read(connectionControllerProvider).value();
        // The controller may not be there yet, or may be null; the tap then does nothing, and does
        // not fall through to a connect.
        if (controller && *controller) {
            endSessionByUser(container());
            startDetached((*controller)->disconnect(), QStringLiteral("home: disconnect"));
        }
        return;
    }
    // Calling an empty std::function throws, so a connect that was not given ends the tap here.
    if (!m_actions.connect) {
        return;
    }
    auto context = std::make_shared<ItemActionContext>(m_view, t);
    // The lambda holds its own copy of the connect action and a share of the context, so neither
    // is reached through this view model, which can go with its screen while the connect is still
    // under way.
    runDetached([connect = m_actions.connect, context] { return connect(context); }, QStringLiteral("home: connect"));
}

} // namespace tarvel
