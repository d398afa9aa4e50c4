/*
 * Ties an action to the view it started from and supplies the default steps for actions that were
 * given none. The context guards messages by the view's presence, while completedSeams connects
 * the defaults to the container.
 */
#include "ui/subscriptions/subscription_card_actions_context.h"

#include "controls/still_shown.h"
#include "data/subscriptions/subscription_providers.h"
#include "ui/routes/qr_scan/qr_scan_flow.h"
#include "ui/servers/open_servers_page.h"
#include "ui/subscriptions/subscription_dialogs.h"


namespace tarvel {

// The view is held by a guarded pointer and may go at any time, but the texts are held by
// reference and must outlive the context.
SubscriptionActionContext::SubscriptionActionContext(QQuickItem* view, const AppLocalizations& localizations)
    : m_view(view), m_localizations(localizations) {}

bool SubscriptionActionContext::stillShown() const {
    return isStillShown(m_view.data());
}

void SubscriptionActionContext::showToast(const QString& text, AppToastKind kind) {
    if (stillShown()) {
        (void)showAppToast(m_view.data(), text, kind);
    }
}

// Only empty members are filled, so a caller may replace a single step and keep the other
// defaults, and completing twice changes nothing.
SubscriptionActionSeams completedSeams(state::ProviderContainer& container, SubscriptionActionSeams seams) {
    if (!seams.importWithConsent) {
        // The defaults capture the container by reference, so it must outlive the returned seams.
        // That reference sits in the function object, not in the task, and is used before the
        // wait.
        seams.importWithConsent = [&container](std::shared_ptr<SubscriptionActionContext> context,
                                               QString address) -> QCoro::Task<SubscriptionProfile> {
            auto importing = importSubscriptionWithConsent(std::move(context), container, std::move(address));
            SubscriptionProfile profile = co_await importing;
            co_return profile;
        };
    }
    if (!seams.showRefusal) {
        seams.showRefusal = [&container](std::shared_ptr<SubscriptionActionContext> context,
                                         SubscriptionException refusal) -> QCoro::Task<void> {
            auto showing = showSubscriptionRefusal(std::move(context), container, std::move(refusal));
            co_await showing;
        };
    }
    if (!seams.scanQr) {
        seams.scanQr = [&container](std::shared_ptr<SubscriptionActionContext> context)
            -> QCoro::Task<std::optional<QUrl>> {
            // An empty address, from a scanner closed without a result, is passed on unchanged.
            auto scanning = scanSubscriptionQr(container, context->view());
            std::optional<QUrl> address = co_await scanning;
            co_return address;
        };
    }
    if (!seams.openServers) {
        // This default needs no container, so the function is stored directly.
        seams.openServers = openServersPage;
    }
    return seams;
}

} // namespace tarvel
