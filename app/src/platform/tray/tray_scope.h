#pragma once

#include "base/clock.h"
#include "base/stream.h"
#include "platform/tray/tray_menu.h"
#include "platform/tray/tray_service.h"
#include "platform/tray_platform_style.h"
#include "platform/window_service.h"
#include "state/provider_container.h"

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

namespace tarvel {

class AppLocalizations;

/// The connect a tray toggle asks for: whether the privileged install still needs consent (the
/// window comes up first then), and the protected connect itself.
struct TrayConnectFlow {
    std::function<QCoro::Task<bool>()> needsConsent;
    std::function<QCoro::Task<void>()> connect;
};

/// The tray of the application's root: keeps the icon and the menu in step with the session,
/// turns menu clicks into the screens' actions and makes the window's close hide it.
class TrayScope final : public QObject {
    Q_OBJECT
public:
    TrayScope(state::ProviderContainer& container, std::shared_ptr<TrayService> tray,
              std::shared_ptr<WindowService> window, QString applicationName, TrayPlatformStyle style,
              TrayConnectFlow connectFlow, std::shared_ptr<Clock> clock = Clock::system(), QObject* parent = nullptr);
    ~TrayScope() override;

    /// Enters the view tree: hears the tray, the window and the state until `leave`.
    void enter();
    void leave();

    [[nodiscard]] bool initialised() const { return m_initialised; }
    /// In the view tree (between `enter` and `leave`).
    [[nodiscard]] bool entered() const { return m_inTree; }
    /// The window's close hides it (from the end of the set-up until Quit).
    [[nodiscard]] bool closePrevented() const { return m_preventClose; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] const std::vector<TrayServerGroup>& serverGroups() const { return m_groups; }

    QCoro::Task<void> _initTray();
    QCoro::Task<QString> _applyIcon();
    QCoro::Task<void> _applyMenu();
    void _watchState();
    QCoro::Task<void> _toggle();
    QCoro::Task<void> _selectServer(int groupIndex, int nodeIndex);
    QCoro::Task<void> _setRoutingMode(RoutingMode mode);
    QCoro::Task<void> _quit();
    QCoro::Task<void> _show();

private:
    void onTrayEvent(const TrayEvent& event);
    void onWindowEvent(WindowEvent event);
    void onMenuKey(const QString& key);
    void refreshIconAndMenu();
    void refreshMenu();
    [[nodiscard]] const AppLocalizations& texts() const;

    state::ProviderContainer& m_container;
    std::shared_ptr<TrayService> m_tray;
    std::shared_ptr<WindowService> m_window;
    QString m_applicationName;
    TrayPlatformStyle m_style;
    TrayConnectFlow m_connectFlow;
    std::shared_ptr<Clock> m_clock;

    bool m_inTree = false;
    bool m_initialised = false;
    bool m_busy = false;
    bool m_preventClose = false;
    std::vector<TrayServerGroup> m_groups;
    const AppLocalizations* m_texts = nullptr;
    std::vector<Subscription> m_subscriptions;
};

} // namespace tarvel
