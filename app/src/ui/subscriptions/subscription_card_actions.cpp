/*
 * Carries out the refresh, copy, remove and tap of one subscription card. The coroutines take the
 * profile by value and so work on the state it had when the action began. A refresh takes what it
 * needs from the container before its first wait, whereas a removal reads the repository only
 * after the dialog is answered, so the container must still be alive then. Messages go through the
 * action context, which drops them once the view is gone.
 */
#include "ui/subscriptions/subscription_card_actions.h"

#include "data/session/session_failure_providers.h"
#include "data/subscriptions/subscription_providers.h"
#include "i18n/app_localizations.h"
#include "subscription/refresh_subscription.h"
#include "texts/subscription_error_text.h"
#include "ui/dialogs/app_dialog_host.h"
#include "ui/routes/routes_actions.h"
#include "ui/subscriptions/subscription_refreshing.h"

#include <QJSValue>

#include <algorithm>

namespace tarvel {

namespace {

// Takes the id out of the refreshing set however the refresh ends. The set's notifier is held,
// not the container: the graph may be gone when the refresh ends (its root destroyed meanwhile),
// and then the notifier is no longer mounted and nothing is touched.
class RefreshingMark {
public:
    // Adds the id at once. Kept as a local of a coroutine, the mark lives in the coroutine's frame
    // and so spans its waits.
    RefreshingMark(state::ProviderContainer& container, QString id)
        : m_refreshing(container.notifier(subscriptionRefreshingProvider)), m_id(std::move(id)) {
        setSubscriptionRefreshing(*m_refreshing, m_id, true);
    }
    ~RefreshingMark() {
        if (!m_refreshing->mounted()) {
            return;
        }
        // Destructors are noexcept by default, so an exception leaving this one would end the
        // program.
        try {
            setSubscriptionRefreshing(*m_refreshing, m_id, false);
        } catch (...) {
            // The graph is going away with the application.
        }
    }
    // A copy would take the id out when it is destroyed, possibly while the refresh still runs.
    RefreshingMark(const RefreshingMark&) = delete;
    RefreshingMark& operator=(const RefreshingMark&) = delete;

private:
    std::shared_ptr<state::StateController<QSet<QString>>> m_refreshing;
    QString m_id;
};

} // namespace

QCoro::Task<void> refreshSubscriptionCard(std::shared_ptr<SubscriptionActionContext> context,
                                          state::ProviderContainer& container, SubscriptionProfile profile) {
    // There is no wait between this test and the mark below, so a second tap on the same thread
    // finds the id already in the set.
    if (container.read(subscriptionRefreshingProvider).contains(profile.id)) {
        co_return;
    }
    // Declared before the fetch and released when the coroutine's locals go, which covers the
    // early returns, exceptions and the final toast.
    RefreshingMark mark(container, profile.id);
    auto repository = container.read(subscriptionRepositoryProvider);
    auto service = container.read(subscriptionServiceProvider);
    std::shared_ptr<SubscriptionRefreshObserver> tracker = container.read(sessionFailureTrackerProvider);
    auto refreshing = refreshSubscription(repository, std::move(service), profile, tracker);
    const SubscriptionRefreshResult result = co_await refreshing;
    // The fetch has ended by now; a view that is gone loses only the message.
    if (!context->stillShown()) {
        co_return;
    }
    if (!result.profile && !result.error) {
        // The user removed the subscription or gave it another link while it was fetched: the
        // fetch was dropped, which is no failure to report.
        auto reading = repository->getAll();
        const QList<SubscriptionProfile> stored = co_await reading;
        // Both id and link must match. If id "a" was fetched from link X and now has link Y, kept
        // is false and nothing is shown.
        const bool kept = std::any_of(stored.begin(), stored.end(), [&profile](const SubscriptionProfile& p) {
            return p.id == profile.id && p.url == profile.url;
        });
        // Reading the list was another wait, so the view is checked again before its texts are
        // used.
        if (!kept || !context->stillShown()) {
            co_return;
        }
    }
    const AppLocalizations& texts = context->localizations();
    if (result.profile) {
        context->showToast(texts.subUpdated(), AppToastKind::success);
    } else if (result.error) {
        context->showErrorToast(
            subscriptionErrorText(texts, result.error->code(), result.error->boundDevice(), result.error->deviceNo()));
    } else {
        // Reached when the refresh gave neither a profile nor an error although the same id and
        // link are still stored.
        context->showErrorToast(texts.subActionFailed());
    }
}

QCoro::Task<void> copySubscriptionLink(std::shared_ptr<SubscriptionActionContext> context,
                                       state::ProviderContainer& container, SubscriptionProfile profile) {
    // Nothing is awaited here; co_return alone makes this a coroutine, so it can be started like
    // the other card actions.
    const ClipboardWriter write = container.read(clipboardWriterProvider);
    write(profile.url);
    context->showToast(context->localizations().subLinkCopied(), AppToastKind::success);
    co_return;
}

QCoro::Task<void> confirmSubscriptionRemove(std::shared_ptr<SubscriptionActionContext> context,
                                            state::ProviderContainer& container, SubscriptionProfile profile) {
    // Used before and after the dialog. The context keeps the texts it was made with, so the
    // question and the closing toast share one language.
    const AppLocalizations& texts = context->localizations();
    auto asking = askDialog(context->view(), {AppDialogHost::DialogKind::SubscriptionRemove,
                                              {{QStringLiteral("text"), texts.subRemoveText(profile.name)}}});
    QVariant outcome = co_await asking;
    // Unwrapped so that toBool tests the plain value; an unset outcome reads as false.
    if (outcome.metaType() == QMetaType::fromType<QJSValue>()) {
        outcome = outcome.value<QJSValue>().toVariant();
    }
    // Only the button answers yes; a dismissal leaves the outcome unset.
    if (!outcome.toBool()) {
        co_return;
    }
    // Once confirmed, the removal goes ahead even if the view is gone. If remove throws, the
    // success toast is not reached.
    auto repository = container.read(subscriptionRepositoryProvider);
    auto removing = repository->remove(profile.id);
    co_await removing;
    context->showToast(texts.subRemoved(), AppToastKind::success);
}

void tapSubscriptionCard(const std::shared_ptr<SubscriptionActionContext>& context, state::ProviderContainer& container,
                         const SubscriptionProfile& profile, bool active, const SubscriptionActionSeams& seams) {
    // The caller decides what counts as active. With an empty openServers, a tap on the active
    // card has no effect.
    if (active) {
        if (seams.openServers) {
            seams.openServers(context->view(), profile);
        }
        return;
    }
    // The tap does not activate the card; it only draws attention to the radio that does.
    requestRadioAttention(container, profile.id);
    context->showToast(context->localizations().subActivateFirst(), AppToastKind::info);
}

} // namespace tarvel
