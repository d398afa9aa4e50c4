#pragma once

#include "state/state.h"
#include "ui/root/start_up.h"
#include "ui/root/vpn_app.h"

#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

class QQmlEngine;

class QQuickWindow;

namespace tarvel {

class LaunchContextBinding;
class PixelRatioWatch;
class RootModel;
class RootTray;
class RoutesContextBinding;
class ServersContextBinding;
class ShellContextBinding;
class SubscriptionsContextBinding;
class SubscriptionActionsBinding;
class WindowService;

/// Makes the application's QML modules known ("Tarvel.Ui", "Tarvel.I18n", "Tarvel.App") and adds
/// their import path to `engine`.
void initialiseUiBindings(QQmlEngine& engine);

/// The application running in a window: the state graph with the root overrides, the root view
/// model (`VpnApp`), the root's (`_Root`) and the views that fill the window.
class AppRoot {
public:
    /// Builds the graph over `overrides` and the root views into `window`'s content. The engine
    /// and the window must outlive it.
    AppRoot(QQmlEngine& engine, QQuickWindow& window, std::vector<state::Override> overrides,
            VpnAppOptions options = {});
    ~AppRoot();
    AppRoot(const AppRoot&) = delete;
    AppRoot& operator=(const AppRoot&) = delete;

    [[nodiscard]] state::ProviderContainer& container() { return *m_container; }
    [[nodiscard]] VpnApp& app() { return *m_app; }
    [[nodiscard]] RootModel& root() { return *m_root; }
    /// The tray, where the host has one (and a tray service could be made).
    [[nodiscard]] RootTray* tray() const { return m_tray.get(); }
    /// The view filling the window; null when the QML failed to load (see errors()).
    [[nodiscard]] QQuickItem* item() const { return m_item; }
    [[nodiscard]] const QString& errors() const { return m_errors; }

private:
    std::unique_ptr<state::ProviderContainer> m_container;
    std::unique_ptr<VpnApp> m_app;
    std::unique_ptr<RootModel> m_root;
    /// The shell's views reach the graph through it; the title bars reach the window through the service.
    std::unique_ptr<ShellContextBinding> m_shell;
    /// The welcome and unreadable-subscriptions screens reach the graph through it.
    std::unique_ptr<LaunchContextBinding> m_launch;
    /// The subscription views (home pill, subscriptions screen, deep links) reach the graph through it.
    std::unique_ptr<SubscriptionsContextBinding> m_subscriptions;
    /// The connections and logs pages reach the graph through it.
    std::unique_ptr<RoutesContextBinding> m_routes;
    /// Where the host has a tray.
    std::unique_ptr<RootTray> m_tray;
    /// The subscriptions screen's controls reach the graph through it.
    std::unique_ptr<SubscriptionActionsBinding> m_subscriptionActions;
    /// The servers page reaches the graph through it.
    std::unique_ptr<ServersContextBinding> m_servers;
    std::shared_ptr<WindowService> m_windowService;
    /// The cursors follow the window's pixel ratio through it.
    std::unique_ptr<PixelRatioWatch> m_pixelRatio;
    QPointer<QQuickItem> m_item;
    QString m_errors;
};

/// The whole start: the UI bindings, the start-up steps with `window` as the main window, then the
/// root in `window`. Fails when start-up does (nothing is shown then).
[[nodiscard]] QCoro::Task<std::unique_ptr<AppRoot>> launchApp(QQmlEngine& engine, QQuickWindow& window,
                                                              StartUpOptions options = {});

} // namespace tarvel
