#include "platform/tray/tray_scope.h"
#include "data/session/session_generation.h"

#include "base/detached.h"
#include "data/application/base_providers.h"
#include "data/settings/capture_mode_notifier.h"
#include "data/session/connection_providers.h"
#include "data/session/connection_summary.h"
#include "data/session/engine_providers.h"
#include "data/host/host_state_providers.h"
#include "data/settings/locale_notifier.h"
#include "data/navigation/nav_selection_notifier.h"
#include "data/notify/notify_providers.h"
#include "data/session/routing_mode_apply_exception.h"
#include "data/session/routing_mode_providers.h"
#include "data/subscriptions/subscription_providers.h"
#include "connection/exit_members.h"
#include "i18n/app_localizations.h"
#include "i18n/app_localizations_lookup.h"
#include "lifecycle/app_exit.h"
#include "platform/tray/selectable_server_groups.h"
#include "texts/subscription_alert.h"
#include "texts/subscription_headline.h"

#include <QDebug>

#include <cxxabi.h>
#include <exception>
#include <typeinfo>

namespace tarvel {
namespace {

QString describeFailure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// The type of the exception in flight: all the trace there is to print here.
QString currentExceptionType() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type) {
        return QStringLiteral("unknown");
    }
    int status = 0;
    char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    QString out = QString::fromUtf8(status == 0 && name ? name : type->name());
    std::free(name);
    return out;
}

// Clears the busy flag at every end, unless the scope is gone.
struct BusyGuard {
    QPointer<TrayScope> scope;
    bool* busy;
    ~BusyGuard() {
        if (scope) {
            *busy = false;
        }
    }
};

} // namespace

TrayScope::TrayScope(state::ProviderContainer& container, std::shared_ptr<TrayService> tray,
                     std::shared_ptr<WindowService> window, QString applicationName, TrayPlatformStyle style,
                     TrayConnectFlow connectFlow, std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), m_container(container), m_tray(std::move(tray)), m_window(std::move(window)),
      m_applicationName(std::move(applicationName)), m_style(std::move(style)), m_connectFlow(std::move(connectFlow)),
      m_clock(std::move(clock)) {}

TrayScope::~TrayScope() {
    leave();
}

const AppLocalizations& TrayScope::texts() const {
    return m_texts ? *m_texts : lookupAppLocalizationsSafe(AppLocale(QStringLiteral("en")));
}

void TrayScope::enter() {
    if (m_inTree) {
        return;
    }
    m_inTree = true;
    m_subscriptions.push_back(m_tray->listen([this](const TrayEvent& e) { onTrayEvent(e); }));
    m_subscriptions.push_back(m_window->listen([this](WindowEvent e) { onWindowEvent(e); }));
    m_subscriptions.push_back(m_container.listen(
        localeProvider,
        [this](const auto&, const state::AsyncValue<AppLocale>& locale) {
            if (!locale.value()) {
                return;
            }
            m_texts = &lookupAppLocalizationsSafe(*locale.value());
            if (!m_initialised) {
                m_initialised = true;
                startDetached(_initTray(), QStringLiteral("tray set-up"));
            } else {
                refreshMenu();
            }
        },
        true));
    _watchState();
}

void TrayScope::leave() {
    m_inTree = false;
    m_subscriptions.clear();
}

void TrayScope::_watchState() {
    m_subscriptions.push_back(m_container.listen(
        connectionSummaryProvider, [this](const auto&, const ConnectionSummary&) { refreshIconAndMenu(); }));
    m_subscriptions.push_back(m_container.listen(
        proxyTopologyProvider, [this](const auto&, const auto&) { refreshMenu(); }));
    m_subscriptions.push_back(m_container.listen(routingModeProvider, [this](const auto&, const auto&) { refreshMenu(); }));
}

void TrayScope::refreshIconAndMenu() {
    if (!m_initialised || !m_inTree) {
        return;
    }
    startDetached(
        [](QPointer<TrayScope> self) -> QCoro::Task<void> {
            auto icon = self->_applyIcon();
            co_await icon;
            if (self) {
                auto menu = self->_applyMenu();
                co_await menu;
            }
        }(this),
        QStringLiteral("tray update"));
}

void TrayScope::refreshMenu() {
    if (!m_initialised || !m_inTree) {
        return;
    }
    startDetached(_applyMenu(), QStringLiteral("tray menu"));
}

QCoro::Task<void> TrayScope::_initTray() {
    QPointer<TrayScope> self(this);
    auto tray = m_tray;
    auto window = m_window;
    const QString tooltip = m_applicationName;
    try {
        auto icon = _applyIcon();
        const QString asset = co_await icon;
        auto tooltipSet = tray->setToolTip(tooltip);
        co_await tooltipSet;
        if (!self) {
            co_return;
        }
        auto menu = _applyMenu();
        co_await menu;
        auto guarding = window->setPreventClose(true);
        co_await guarding;
        if (self) {
            m_preventClose = true;
        }
        qDebug().noquote() << QStringLiteral("tray: ready (") + asset + u')';
    } catch (...) {
        qDebug().noquote() << QStringLiteral("tray: init FAILED (") + describeFailure(std::current_exception()) + u')';
        qDebug().noquote() << currentExceptionType();
    }
}

QCoro::Task<QString> TrayScope::_applyIcon() {
    const bool connected = m_container.read(engineStateProvider) == EngineState::connected;
    const QString asset = connected ? m_style.connectedIcon : m_style.idleIcon;
    auto tray = m_tray;
    auto iconSet = tray->setIcon(asset, m_style.templateImage);
    co_await iconSet;
    co_return asset;
}

QCoro::Task<void> TrayScope::_applyMenu() {
    const ConnectionSummary summary = m_container.read(connectionSummaryProvider);
    const std::optional<RoutingMode> mode = m_container.read(routingModeProvider).value();
    const auto topology = m_container.read(proxyTopologyProvider).value();
    TrayMenuInput input;
    input.applicationName = m_applicationName;
    input.vpnAvailable = m_container.read(platformCapabilitiesProvider).supportsVpn;
    input.errorCode = summary.errorCode;
    input.exitLatencyMs = summary.exitLatencyMs;
    input.exitNode = summary.exitNode;
    input.exitSilent = summary.exitSilent;
    input.exitTarget = summary.exitTarget;
    input.failure = summary.failure;
    input.routingMode = mode;
    input.serverGroups = mode ? selectableServerGroups(topology.value_or(std::nullopt), *mode)
                              : std::vector<TrayServerGroup>{};
    input.engineState = summary.state;
    input.trafficHeld = summary.trafficHeld;
    if (const auto profile = m_container.read(activeProfileProvider)) {
        if (const auto headline = subscriptionHeadline(texts(), *profile, m_clock->now())) {
            input.subscriptionAlertLabel = subscriptionAlertLabel(texts(), headline->alert);
        }
    }
    m_groups = input.serverGroups;
    auto tray = m_tray;
    auto menuSet = tray->setContextMenu(trayContextMenu(buildTrayMenu(input, texts(), *m_clock)));
    co_await menuSet;
}

void TrayScope::onTrayEvent(const TrayEvent& event) {
    switch (event.kind) {
    case TrayEvent::Kind::leftPress:
        if (m_style.menuOnLeftClick) {
            startDetached(m_tray->popUpContextMenu(), QStringLiteral("tray menu"));
        } else {
            startDetached(_show(), QStringLiteral("tray show"));
        }
        break;
    case TrayEvent::Kind::rightPress:
        startDetached(m_tray->popUpContextMenu(), QStringLiteral("tray menu"));
        break;
    case TrayEvent::Kind::leftRelease:
    case TrayEvent::Kind::rightRelease:
        break;
    case TrayEvent::Kind::menuItemClick:
        onMenuKey(event.key);
        break;
    }
}

void TrayScope::onMenuKey(const QString& key) {
    if (key == u"toggle") {
        startDetached(_toggle(), QStringLiteral("tray toggle"));
    } else if (key == u"subscription") {
        startDetached(
            [](QPointer<TrayScope> self) -> QCoro::Task<void> {
                auto show = self->_show();
                co_await show;
                if (self) {
                    self->m_container.notifier(navSelectionProvider)->setState(NavId::subscriptions);
                }
            }(this),
            QStringLiteral("tray subscriptions"));
    } else if (key == u"show") {
        startDetached(_show(), QStringLiteral("tray show"));
    } else if (key == u"quit") {
        startDetached(_quit(), QStringLiteral("tray quit"));
    } else if (const auto mode = parseTrayRoutingKey(key)) {
        startDetached(_setRoutingMode(*mode), QStringLiteral("tray routing mode"));
    } else if (const auto indices = parseTrayServerKey(key)) {
        startDetached(_selectServer(indices->first, indices->second), QStringLiteral("tray server switch"));
    }
}

void TrayScope::onWindowEvent(WindowEvent event) {
    if (event == WindowEvent::close && m_preventClose) {
        startDetached(m_window->hide(), QStringLiteral("tray hide"));
    }
}

QCoro::Task<void> TrayScope::_show() {
    auto window = m_window;
    auto showing = window->show();
    co_await showing;
    auto focusing = window->focus();
    co_await focusing;
}

QCoro::Task<void> TrayScope::_quit() {
    auto window = m_window;
    m_preventClose = false;
    auto releasing = window->setPreventClose(false);
    co_await releasing;
    auto destroying = window->destroy();
    co_await destroying;
    // Destroying the window is not seen as the last window closing: end through the quit flow.
    requestAppExit();
}

QCoro::Task<void> TrayScope::_toggle() {
    if (m_busy) {
        co_return;
    }
    m_busy = true;
    QPointer<TrayScope> self(this);
    BusyGuard guard{self, &m_busy};
    auto& container = m_container;
    try {
        const EngineState state = container.read(engineStateProvider);
        if (state == EngineState::connected || state == EngineState::connecting) {
            auto reading = container.future(connectionControllerProvider);
            auto controller = co_await reading;
            endSessionByUser(container);
            auto disconnecting = controller->disconnect();
            co_await disconnecting;
            co_return;
        }
        const auto profile = container.read(activeProfileProvider);
        auto readingCapture = container.future(captureModeProvider);
        auto capture = co_await readingCapture;
        if (!self || !m_inTree) {
            co_return;
        }
        bool needsConsent = false;
        if (m_connectFlow.needsConsent) {
            auto asking = m_connectFlow.needsConsent();
            needsConsent = co_await asking;
        }
        if (!self || !m_inTree) {
            co_return;
        }
        const bool helperChoice = container.read(helperServiceProvider) != nullptr && !capture.has_value();
        const bool refreshFailed = profile && profile->lastRefreshError.has_value();
        if (helperChoice || needsConsent || refreshFailed) {
            auto raise = _show();
            co_await raise;
            if (!self || !m_inTree) {
                co_return;
            }
        }
        if (!m_connectFlow.connect) {
            throw std::runtime_error("no connect flow");
        }
        auto connecting = m_connectFlow.connect();
        co_await connecting;
    } catch (...) {
        qDebug().noquote() << QStringLiteral("tray: toggle failed (") + describeFailure(std::current_exception()) + u')';
    }
}

QCoro::Task<void> TrayScope::_selectServer(int groupIndex, int nodeIndex) {
    if (m_busy) {
        co_return;
    }
    m_busy = true;
    QPointer<TrayScope> self(this);
    BusyGuard guard{self, &m_busy};
    auto& container = m_container;
    try {
        if (groupIndex < 0 || static_cast<std::size_t>(groupIndex) >= m_groups.size()) {
            co_return;
        }
        const TrayServerGroup& group = m_groups[static_cast<std::size_t>(groupIndex)];
        if (nodeIndex < 0 || static_cast<std::size_t>(nodeIndex) >= group.nodes.size()) {
            co_return;
        }
        const QString groupName = group.name;
        const QString nodeName = group.nodes[static_cast<std::size_t>(nodeIndex)].name;
        auto readingEngine = container.future(engineProvider);
        auto engine = co_await readingEngine;
        auto selecting = engine->selectNode(groupName, nodeName);
        co_await selecting;
        if (isRememberableExit(nodeName)) {
            auto store = container.read(appSettingsStoreProvider);
            auto saving = store->savePinnedExit(groupName, nodeName);
            co_await saving;
        }
        container.invalidate(proxyTopologyProvider);
        auto readingController = container.future(connectionControllerProvider);
        auto controller = co_await readingController;
        controller->exitSwitched();
    } catch (...) {
        qDebug().noquote() << QStringLiteral("tray: server switch failed (") + describeFailure(std::current_exception()) + u')';
    }
}

QCoro::Task<void> TrayScope::_setRoutingMode(RoutingMode mode) {
    if (m_busy) {
        co_return;
    }
    m_busy = true;
    QPointer<TrayScope> self(this);
    BusyGuard guard{self, &m_busy};
    auto& container = m_container;
    std::exception_ptr failure;
    bool applyFailed = false;
    try {
        auto notifier = container.notifier(routingModeProvider);
        auto setting = notifier->set(mode);
        co_await setting;
        co_return;
    } catch (const RoutingModeApplyException&) {
        applyFailed = true;
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    qDebug().noquote() << QStringLiteral("tray: routing mode failed (") + describeFailure(failure) + u')';
    if (!self || !m_inTree) {
        co_return;
    }
    const QString text = applyFailed ? texts().trayRoutingApplyFailed() : texts().trayRoutingSaveFailed();
    const Notify notify = container.read(notifyProvider);
    notify(NotificationSeverity::important, text, true, QStringLiteral("routingModeChangeFailed"),
           {{QStringLiteral("applyFailed"), applyFailed ? QStringLiteral("true") : QStringLiteral("false")}},
           [self] {
               if (self) {
                   startDetached(self->_show(), QStringLiteral("tray show"));
               }
           });
}

} // namespace tarvel
