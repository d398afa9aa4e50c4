#pragma once

#include "base/clock.h"
#include "connection/connection_ui_state.h"
#include "connection/session_failure.h"
#include "controls/tone.h"
#include "state/view_model.h"
#include "subscription/subscription_profile.h"
#include "ui/home/home_actions.h"
#include "ui/home/home_layout.h"

#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace tarvel {

class AppLocalizations;
class AppVersionModel;
class CatPeekOverlayModel;
class HomeWarningModel;
class RoutingModeViewModel;
class TrafficSectionModel;
class TunRecoveryBannerModel;

/// The home screen: the session's headline and tone, the power button's state, icon, label and
/// tap, the lines under it, the subscription in use, where each part stands for the screen's size
/// (inputs written by the view), and the view models of the parts it places.
class HomeViewModel : public state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the home screen's context")
    Q_MOC_INCLUDE("ui/home/cat_peek_overlay_model.h")
    Q_MOC_INCLUDE("ui/home/home_warning_model.h")
    Q_MOC_INCLUDE("ui/home/tun_recovery_banner_model.h")
    Q_MOC_INCLUDE("ui/root/app_version_model.h")
    Q_MOC_INCLUDE("ui/routing/routing_mode_view_model.h")
    Q_MOC_INCLUDE("ui/traffic/traffic_section_model.h")

    Q_PROPERTY(bool vpnAvailable READ vpnAvailable NOTIFY sessionChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY sessionChanged)
    Q_PROPERTY(QString headline READ headline NOTIFY sessionChanged)
    /// The headline's tone (`Theme.tones` gives its ink).
    Q_PROPERTY(tarvel::Tone::Value tone READ tone NOTIFY sessionChanged)
    /// The power button's state (Hero.Idle ...).
    Q_PROPERTY(int heroState READ heroState NOTIFY sessionChanged)
    Q_PROPERTY(QString heroIcon READ heroIcon NOTIFY sessionChanged)
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY sessionChanged)
    /// The exit line while connected, else the status line.
    Q_PROPERTY(QString subLabel READ subLabel NOTIFY sessionChanged)
    /// The subscription in use while connected; empty when there is none.
    Q_PROPERTY(QString connectedName READ connectedName NOTIFY sessionChanged)
    Q_PROPERTY(bool hasConnectedName READ hasConnectedName NOTIFY sessionChanged)
    /// Connected and a routing change is under way or did not take.
    Q_PROPERTY(bool routingFeedbackShown READ routingFeedbackShown NOTIFY sessionChanged)
    Q_PROPERTY(bool dnsFallbackEngaged READ dnsFallbackEngaged NOTIFY sessionChanged)
    Q_PROPERTY(bool chartVisible READ chartVisible NOTIFY sessionChanged)

    /// The screen's size, the window's width and the UI scale, written by the view.
    Q_PROPERTY(qreal screenWidth READ screenWidth WRITE setScreenWidth NOTIFY layoutChanged)
    Q_PROPERTY(qreal screenHeight READ screenHeight WRITE setScreenHeight NOTIFY layoutChanged)
    Q_PROPERTY(qreal windowWidth READ windowWidth WRITE setWindowWidth NOTIFY layoutChanged)
    Q_PROPERTY(qreal uiScale READ uiScale WRITE setUiScale NOTIFY layoutChanged)
    /// Where the screen puts its parts for these inputs.
    Q_PROPERTY(tarvel::HomeLayout layout READ layout NOTIFY layoutChanged)

    Q_PROPERTY(tarvel::TrafficSectionModel* section READ section CONSTANT)
    Q_PROPERTY(tarvel::RoutingModeViewModel* routing READ routing CONSTANT)
    Q_PROPERTY(tarvel::CatPeekOverlayModel* cat READ cat CONSTANT)
    Q_PROPERTY(tarvel::AppVersionModel* version READ version CONSTANT)
    Q_PROPERTY(tarvel::HomeWarningModel* emergencyChannel READ emergencyChannel CONSTANT)
    Q_PROPERTY(tarvel::HomeWarningModel* trafficBlocked READ trafficBlocked CONSTANT)
    Q_PROPERTY(tarvel::HomeWarningModel* dnsCapture READ dnsCapture CONSTANT)
    Q_PROPERTY(tarvel::HomeWarningModel* systemProxy READ systemProxy CONSTANT)
    Q_PROPERTY(tarvel::HomeWarningModel* exitSilent READ exitSilent CONSTANT)
    Q_PROPERTY(tarvel::HomeWarningModel* privateDns READ privateDns CONSTANT)
    Q_PROPERTY(tarvel::TunRecoveryBannerModel* tunBanner READ tunBanner CONSTANT)

public:
    /// A model for `view`, which owns it; its actions report to that view.
    HomeViewModel(state::ProviderContainer& container, HomeActions actions, QQuickItem* view = nullptr);
    ~HomeViewModel() override;

    [[nodiscard]] bool vpnAvailable() const { return m_vpnAvailable; }
    [[nodiscard]] bool connected() const { return engineState() == EngineState::connected; }
    [[nodiscard]] QString headline() const { return m_headline; }
    [[nodiscard]] Tone::Value tone() const { return m_tone; }
    [[nodiscard]] int heroState() const { return m_heroState; }
    [[nodiscard]] QString heroIcon() const { return m_heroIcon; }
    [[nodiscard]] QString actionLabel() const { return m_actionLabel; }
    [[nodiscard]] QString subLabel() const { return m_subLabel; }
    [[nodiscard]] QString connectedName() const { return m_connectedName.value_or(QString()); }
    [[nodiscard]] bool hasConnectedName() const { return m_connectedName.has_value(); }
    [[nodiscard]] bool routingFeedbackShown() const;
    [[nodiscard]] bool dnsFallbackEngaged() const { return m_dnsFallbackEngaged; }
    [[nodiscard]] bool chartVisible() const { return connected() && m_chartAsked; }

    [[nodiscard]] qreal screenWidth() const { return m_inputs.width; }
    void setScreenWidth(qreal width);
    [[nodiscard]] qreal screenHeight() const { return m_inputs.height; }
    void setScreenHeight(qreal height);
    [[nodiscard]] qreal windowWidth() const { return m_windowWidth; }
    void setWindowWidth(qreal width);
    [[nodiscard]] qreal uiScale() const { return m_inputs.uiScale; }
    void setUiScale(qreal scale);
    [[nodiscard]] qreal statsWidth() const { return m_inputs.statsWidth; }
    [[nodiscard]] const HomeLayout& layout() const { return m_layout; }

    [[nodiscard]] TrafficSectionModel* section() const { return m_section; }
    [[nodiscard]] RoutingModeViewModel* routing() const { return m_routing; }
    [[nodiscard]] CatPeekOverlayModel* cat() const { return m_cat; }
    [[nodiscard]] AppVersionModel* version() const { return m_version; }
    [[nodiscard]] HomeWarningModel* emergencyChannel() const { return m_emergency; }
    [[nodiscard]] HomeWarningModel* trafficBlocked() const { return m_trafficBlocked; }
    [[nodiscard]] HomeWarningModel* dnsCapture() const { return m_dnsCapture; }
    [[nodiscard]] HomeWarningModel* systemProxy() const { return m_systemProxy; }
    [[nodiscard]] HomeWarningModel* exitSilent() const { return m_exitSilent; }
    [[nodiscard]] HomeWarningModel* privateDns() const { return m_privateDns; }
    [[nodiscard]] TunRecoveryBannerModel* tunBanner() const { return m_banner; }

    /// The power button's tap: where the VPN is not available only the hint;
    /// otherwise connect through the protection flow, or disconnect through the controller when it
    /// is built (not awaited).
    Q_INVOKABLE void tap();

signals:
    void sessionChanged();
    void layoutChanged();

private:
    [[nodiscard]] EngineState engineState() const { return m_state.state; }
    [[nodiscard]] const AppLocalizations& texts() const;
    void rebuild();
    void updateSession();
    void updateLayout();

    QPointer<QQuickItem> m_view;
    HomeActions m_actions;
    std::shared_ptr<Clock> m_clock;
    TrafficSectionModel* m_section;
    RoutingModeViewModel* m_routing;
    CatPeekOverlayModel* m_cat;
    AppVersionModel* m_version;
    HomeWarningModel* m_emergency;
    HomeWarningModel* m_trafficBlocked;
    HomeWarningModel* m_dnsCapture;
    HomeWarningModel* m_systemProxy;
    HomeWarningModel* m_exitSilent;
    HomeWarningModel* m_privateDns;
    TunRecoveryBannerModel* m_banner;

    bool m_ready = false;
    ConnectionUiState m_state;
    bool m_vpnAvailable = false;
    std::optional<SubscriptionProfile> m_connectedProfile;
    std::optional<SubscriptionProfile> m_activeProfile;
    std::optional<SessionFailure> m_failure;
    bool m_blocked = false;
    bool m_chartAsked = false;
    bool m_dnsFallbackEngaged = false;
    bool m_routingIdle = true;

    QString m_headline;
    Tone::Value m_tone = Tone::Idle;
    int m_heroState = 0;
    QString m_heroIcon;
    QString m_actionLabel;
    QString m_subLabel;
    std::optional<QString> m_connectedName;

    HomeLayoutInputs m_inputs;
    qreal m_windowWidth = 0;
    double m_shownStatsWidth = -1;
    HomeLayout m_layout;
};

} // namespace tarvel
