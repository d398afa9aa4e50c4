#pragma once

#include "platform/tray/tray_scope.h"
#include "platform/tray/tray_service.h"
#include "state/provider.h"
#include "ui/routing/action_context.h"

#include <QPointer>
#include <QQuickItem>

#include <functional>
#include <memory>

namespace tarvel {

/// The tray the root's tray scope talks to: the system tray through Qt (none without a
/// QApplication, whose widgets draw its menu, or where the desktop has no tray); tests give a
/// recording one.
extern const state::Provider<std::shared_ptr<TrayService>> trayServiceProvider;

/// A connect the user started, through the protection flow, on behalf of `context`.
using UserConnect = std::function<QCoro::Task<void>(std::shared_ptr<ActionContext> context)>;

/// A menu action of the tray as the flows it starts see it: shown while the scope is in the view
/// tree; its dialogs and messages go over the window's root view; texts of the language in force.
class TrayActionContext final : public ActionContext {
public:
    TrayActionContext(state::ProviderContainer& container, QPointer<TrayScope> scope, QPointer<QQuickItem> window);

    [[nodiscard]] const AppLocalizations& localizations() const override;
    [[nodiscard]] bool stillShown() const override;
    void dismissToast() override {}
    void showErrorToast(const QString& text) override;
    [[nodiscard]] QQuickItem* screen() const override { return m_window.data(); }

private:
    const AppLocalizations& m_localizations;
    QPointer<TrayScope> m_scope;
    QPointer<QQuickItem> m_window;
};

/// The tray of the application's root where the host has one: its scope over the tray service
/// and the window service, entered for its own lifetime.
class RootTray {
public:
    RootTray(state::ProviderContainer& container, std::shared_ptr<TrayService> tray,
             std::shared_ptr<WindowService> window, QQuickItem* root, UserConnect connect,
             std::function<QCoro::Task<bool>()> needsConsent);
    ~RootTray();
    RootTray(const RootTray&) = delete;
    RootTray& operator=(const RootTray&) = delete;

    [[nodiscard]] TrayScope& scope() { return *m_scope; }
    /// The window's close hides it (the tray keeps the application running).
    [[nodiscard]] bool closeHides() const;

private:
    std::unique_ptr<TrayScope> m_scope;
};

} // namespace tarvel
