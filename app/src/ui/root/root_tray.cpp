/*
 * Joins the tray service, the window and the user's connect flow into one scope that is entered on
 * construction and left on destruction. A tray connect builds a fresh action context, hands it to
 * the supplied connect function and waits for it. The context reaches the scope and the root item
 * through guarded pointers, so a flow that outlasts either of them finds null.
 */
#include "ui/root/root_tray.h"

#include "controls/app_message_area.h"
#include "data/application/base_providers.h"
#include "data/settings/locale_notifier.h"
#include "i18n/app_localizations_lookup.h"
#include "platform/host_capabilities.h"

#include <QApplication>
#include <QSystemTrayIcon>

namespace tarvel {

const state::Provider<std::shared_ptr<TrayService>> trayServiceProvider{
    "trayServiceProvider", [](state::Ref) -> std::shared_ptr<TrayService> {
        // Without a system tray (a bare X server) a hidden window could never come back: no tray then.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !QSystemTrayIcon::isSystemTrayAvailable()) {
            return nullptr;
        }
        return std::make_shared<QtTrayService>();
    }};

namespace {

// Reads the language once without subscribing: a context keeps the texts in force when its action
// began, and the next action picks up a language change.
const AppLocalizations& textsNow(state::ProviderContainer& container) {
    return lookupAppLocalizationsSafe(localeInUse(container, container.read(localeProvider)));
}

} // namespace

TrayActionContext::TrayActionContext(state::ProviderContainer& container, QPointer<TrayScope> scope,
                                     QPointer<QQuickItem> window)
    : m_localizations(textsNow(container)), m_scope(std::move(scope)), m_window(std::move(window)) {}

const AppLocalizations& TrayActionContext::localizations() const {
    return m_localizations;
}

bool TrayActionContext::stillShown() const {
    // A guarded pointer turns null when its object is deleted, and entered() also covers a scope
    // that still exists but has been left.
    return m_scope && m_scope->entered() && m_window;
}

void TrayActionContext::showErrorToast(const QString& text) {
    if (stillShown()) {
        (void)showAppToast(m_window, text, AppToastKind::error);
    }
}

RootTray::RootTray(state::ProviderContainer& container, std::shared_ptr<TrayService> tray,
                   std::shared_ptr<WindowService> window, QQuickItem* root, UserConnect connect,
                   std::function<QCoro::Task<bool>()> needsConsent) {
    TrayConnectFlow flow;
    flow.needsConsent = std::move(needsConsent);
    // The scope exists before the flow runs; the flow reaches it through a guarded pointer.
    auto scopeRef = std::make_shared<QPointer<TrayScope>>();
    QPointer<QQuickItem> rootItem(root);
    // With an empty connect function, flow.connect stays unset as well.
    if (connect) {
        flow.connect = [&container, scopeRef, rootItem, connect = std::move(connect)]() -> QCoro::Task<void> {
            // scopeRef is dereferenced when the action runs, not when the lambda is made, because
            // the scope does not exist at that point. The captures belong to the closure and not
            // to the coroutine's frame, so all of them are read before the wait.
            auto context = std::make_shared<TrayActionContext>(container, *scopeRef, rootItem);
            auto connecting = connect(std::move(context));
            co_await connecting;
        };
    }
    m_scope = std::make_unique<TrayScope>(container, std::move(tray), std::move(window),
                                          container.read(brandConfigProvider).name, hostTrayStyle(), std::move(flow));
    *scopeRef = m_scope.get();
    // Entered only after scopeRef is filled, so that an action started from the tray finds its
    // scope.
    m_scope->enter();
}

RootTray::~RootTray() {
    m_scope->leave();
}

bool RootTray::closeHides() const {
    return m_scope->closePrevented();
}

} // namespace tarvel
