/*
 * Hands the home screen its view model together with the actions the screen can start. A container
 * has to be attached before a screen asks for its model, and the actions attached with it are
 * copied into each model made afterwards.
 */
#include "ui/home/home_context.h"

#include "ui/home/home_view_model.h"
#include "ui/protection/protection_flow.h"
#include "ui/servers/open_servers_page.h"
#include "ui/subscriptions/open_provider_page.h"

namespace tarvel {

namespace {

/// The connect and the protection choice through the protection flow, over `container`; the
/// servers page through the servers' opener.
HomeActions defaultHomeActions(state::ProviderContainer& container) {
    HomeActions actions;
    // The container is captured by reference, here and in the protection choice, so it has to
    // outlive every copy of these actions.
    actions.connect = [&container](std::shared_ptr<ActionContext> context) {
        return connectWithProtection(std::move(context), container);
    };
    actions.openProviderPage = providerPageOpener(container);
    actions.openServers = openServersPage;
    actions.chooseProtection = [&container](std::shared_ptr<ActionContext> context) -> QCoro::Task<void> {
        // The dialog's outcome is dropped: the chooser's task returns nothing, and its caller can
        // only wait for the end.
        auto choosing = showProtectionDialog(std::move(context), container);
        (void)co_await choosing;
    };
    return actions;
}

} // namespace

HomeContext::HomeContext(QObject* parent) : PageContext(parent) {}

HomeContext* HomeContext::of(QQmlEngine& engine) {
    return appSingleton<HomeContext>(engine, "HomeContext");
}

void HomeContext::attach(state::ProviderContainer& container) {
    attach(container, defaultHomeActions(container));
}

void HomeContext::attach(state::ProviderContainer& container, HomeActions actions) {
    attachTo(container, m_actions, std::move(actions));
}

HomeViewModel* HomeContext::screen(QQuickItem* screen) {
    return make<HomeViewModel>(screen, m_actions);
}

} // namespace tarvel
