#include "ui/home/home_context.h"

#include "ui/home/home_view_model.h"
#include "ui/protection/protection_flow.h"
#include "ui/servers/open_servers_page.h"
#include "ui/subscriptions/open_provider_page.h"
#include "ui/shell/page_context.h"
#include "ui/shell/shell_context.h"
#include "ui/shell/shell_model.h"

#include <QQmlEngine>

namespace tarvel {

namespace {

/// The connect and the protection choice through the protection flow, over `container`; the
/// servers page through the servers' opener.
HomeActions defaultHomeActions(state::ProviderContainer& container) {
    HomeActions actions;
    actions.connect = [&container](std::shared_ptr<ActionContext> context) {
        return connectWithProtection(std::move(context), container);
    };
    actions.openProviderPage = providerPageOpener(container);
    actions.openServers = openServersPage;
    actions.chooseProtection = [&container](std::shared_ptr<ActionContext> context) -> QCoro::Task<void> {
        auto choosing = showProtectionDialog(std::move(context), container);
        (void)co_await choosing;
    };
    return actions;
}

} // namespace

HomeContext::HomeContext(QQmlEngine* engine) {
    if (engine) {
        follow(ShellContext::of(*engine));
    }
}

HomeContext::~HomeContext() {
    drop();
}

HomeContext* HomeContext::create(QQmlEngine* qml, QJSEngine*) {
    return new HomeContext(qml);
}

HomeContext* HomeContext::of(QQmlEngine& engine) {
    return appSingleton<HomeContext>(engine, "HomeContext");
}

void HomeContext::setActions(HomeActions actions) {
    m_actions = std::move(actions);
    drop();
    sync();
}

void HomeContext::follow(ShellContext* shell) {
    m_shell = shell;
    if (m_shell) {
        connect(m_shell, &ShellContext::attachedChanged, this, &HomeContext::sync);
    }
    sync();
}

void HomeContext::sync() {
    ShellModel* shell = m_shell ? m_shell->shell() : nullptr;
    if (!shell) {
        drop();
        return;
    }
    if (m_home && m_container == &shell->container()) {
        return;
    }
    drop();
    m_container = &shell->container();
    m_home = new HomeViewModel(shell->container(), m_actions ? *m_actions : defaultHomeActions(shell->container()), this);
    emit homeChanged();
}

void HomeContext::drop() {
    if (!m_home) {
        m_container = nullptr;
        return;
    }
    // The screen lets go first (it sees null), then the view model and its subscriptions go.
    QPointer<HomeViewModel> home = m_home;
    m_home = nullptr;
    m_container = nullptr;
    emit homeChanged();
    delete home.data();
}

} // namespace tarvel
