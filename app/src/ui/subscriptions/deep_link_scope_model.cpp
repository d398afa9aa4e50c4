/*
 * Turns an incoming link into a selected subscription. receive filters the links and sets the busy
 * flag; the coroutine handle then asks the user, looks for a stored profile with the same address
 * and otherwise imports, stores and selects a new one. The model or its view can go away during a
 * wait, so handle holds guarded pointers to both and checks them again before it goes on.
 */
#include "ui/subscriptions/deep_link_scope_model.h"

#include "base/detached.h"
#include "controls/app_message_area.h"
#include "controls/still_shown.h"
#include "data/application/base_providers.h"
#include "data/navigation/nav_selection_notifier.h"
#include "data/subscriptions/subscription_providers.h"
#include "i18n/app_localizations.h"
#include "platform/host_plugins.h"
#include "subscription/subscription_links.h"
#include "ui/dialogs/app_dialog_host.h"
#include "ui/routing/action_context.h"
#include "ui/subscriptions/subscription_dialogs.h"

#include <QVariant>

namespace tarvel {

const state::Provider<Stream<QUrl>> deepLinkStreamProvider{"deepLinkStreamProvider",
                                                           [](state::Ref) { return incomingDeepLinks(); }};

DeepLinkScopeModel::DeepLinkScopeModel(state::ProviderContainer& container, QQuickItem* scope)
    : state::ViewModel(container, scope), m_scope(scope) {
    m_scheme = container.read(brandConfigProvider).urlScheme.value_or(QString());
    if (m_scheme.isEmpty()) {
        return;
    }
    const Stream<QUrl> links = container.read(deepLinkStreamProvider);
    m_links = links.listen([this](const QUrl& link) { receive(link); },
                           [](std::exception_ptr) {
                               // A failing link source is no reason to stop hearing it.
                           });
}

DeepLinkScopeModel::~DeepLinkScopeModel() {
    // The listener holds a plain this, so it is cancelled before the members are destroyed.
    m_links.cancel();
}

void DeepLinkScopeModel::setBusy(bool busy) {
    if (busy != m_busy) {
        m_busy = busy;
        emit busyChanged();
    }
}

void DeepLinkScopeModel::receive(const QUrl& link) {
    const auto parsed = parseSubscriptionDeepLink(link, m_scheme);
    // A link refused here is dropped, not queued: one that does not parse for the scheme, one that
    // comes during another's handling, or one that comes while the view is not shown.
    if (!parsed || m_busy || !isStillShown(m_scope.data())) {
        return;
    }
    // Set before the coroutine starts, so a second link cannot pass the check above while the
    // first one waits. Release in handle clears it.
    setBusy(true);
    startDetached(handle(QPointer<DeepLinkScopeModel>(this), parsed->url), QStringLiteral("deep link"));
}

// Static, with a guarded pointer in place of this, because the coroutine's frame can outlive the
// model.
QCoro::Task<void> DeepLinkScopeModel::handle(QPointer<DeepLinkScopeModel> self, QUrl url) {
    // Clears the busy flag on every way out, a failure included.
    struct Release {
        QPointer<DeepLinkScopeModel> model;
        ~Release() {
            if (model) {
                model->setBusy(false);
            }
        }
    } release{self};

    // A QCoro task starts running at the call, so the model that called is still alive here. What
    // later steps need is taken out now, as self may be null after the first wait.
    state::ProviderContainer& container = self->container();
    const QPointer<QQuickItem> scope = self->m_scope;
    const auto shown = [self, scope] { return self && isStillShown(scope.data()); };
    const std::shared_ptr<ActionContext> context = subscriptionActionContext(scope.data(), container);
    const AppLocalizations& texts = context->localizations();
    const QString address = url.toString();
    // The dialog names the host; when there is none to display, it shows the whole address.
    const QString host = subscriptionLinkDisplayHost(url).value_or(address);

    QObject* dialog = makeDialog(scope.data(), {AppDialogHost::DialogKind::DeepLinkAdd, {{QStringLiteral("host"), host}}});
    if (!dialog) {
        co_return;
    }
    auto asking = runDialog(dialog);
    const QVariant answer = co_await asking;
    // Only a real boolean true goes on. An invalid QVariant fails the type test and so counts as a
    // refusal.
    if (!shown() || answer.typeId() != QMetaType::Bool || !answer.toBool()) {
        co_return;
    }

    const std::shared_ptr<SubscriptionRepository> repository = container.read(subscriptionRepositoryProvider);
    auto reading = repository->getAll();
    const QList<SubscriptionProfile> stored = co_await reading;
    // Selecting a stored profile needs only the model to be alive. The view is checked later,
    // before the navigation and the toast.
    if (!self) {
        co_return;
    }
    for (const SubscriptionProfile& profile : stored) {
        // The match is on the exact text, so an address that differs by a trailing slash counts as
        // a new one.
        if (profile.url == address) {
            auto selecting = container.notifier(selectedProfileIdProvider)->set(profile.id);
            co_await selecting;
            if (shown()) {
                container.notifier(navSelectionProvider)->setState(NavId::subscriptions);
                (void)showAppToast(scope.data(), texts.deepLinkAlreadyAdded(), AppToastKind::info);
            }
            co_return;
        }
    }

    bool failed = false;
    try {
        auto importing = importSubscriptionWithConsent(context, container, address);
        const SubscriptionProfile profile = co_await importing;
        // If the view went away during the import, nothing is stored.
        if (!shown()) {
            co_return;
        }
        auto adding = repository->add(profile);
        co_await adding;
        // Once the profile is stored, it is selected even when the view is no longer shown.
        if (!self) {
            co_return;
        }
        auto selecting = container.notifier(selectedProfileIdProvider)->set(profile.id);
        co_await selecting;
        if (shown()) {
            container.notifier(navSelectionProvider)->setState(NavId::subscriptions);
            (void)showAppToast(scope.data(), texts.deepLinkAdded(), AppToastKind::success);
        }
    } catch (...) {
        // Covers the import, the storing and the selection alike. An exception from the dialog or
        // from reading the stored profiles is not caught here and leaves through the task.
        failed = true;
    }
    if (failed && shown()) {
        (void)showAppToast(scope.data(), texts.subscriptionErrorUnknown(), AppToastKind::error);
    }
}

} // namespace tarvel
