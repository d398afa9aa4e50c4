/*
 * Runs the dialogs around a subscription import: the refusal with its link to the provider's page,
 * and the question before an insecure address is fetched. Each flow is a coroutine that waits for
 * a dialog or an import, and the view may vanish meanwhile, so what is shown is checked again
 * after a wait. The container is held by reference throughout and must outlive every flow started
 * here.
 */
#include "ui/subscriptions/subscription_dialogs.h"

#include "base/detached.h"
#include "controls/still_shown.h"
#include "data/settings/locale_notifier.h"
#include "data/subscriptions/subscription_providers.h"
#include "i18n/app_localizations.h"
#include "i18n/app_localizations_lookup.h"
#include "subscription/subscription_error_codes.h"
#include "texts/subscription_error_text.h"
#include "ui/dialogs/app_dialog_host.h"
#include "ui/routing/action_context.h"
#include "ui/subscriptions/open_provider_page.h"
#include "ui/subscriptions/subscription_dialog_relay.h"

#include <QPointer>
#include <QUrl>

namespace tarvel {

const AppLocalizations& currentLocalizations(state::ProviderContainer& container) {
    const auto locale = container.read(localeProvider);
    return lookupAppLocalizationsSafe(localeInUse(container, locale));
}

// The catalogue is looked up once, at this call, so a later change of language does not reach a
// context already made.
std::shared_ptr<ActionContext> subscriptionActionContext(QQuickItem* view, state::ProviderContainer& container) {
    return std::make_shared<ItemActionContext>(view, currentLocalizations(container));
}

namespace {

// "Open my account" in the refusal dialog: closes it once the page opened.
QCoro::Task<void> openPageFromRefusal(QPointer<QObject> dialog, std::shared_ptr<ActionContext> context,
                                      state::ProviderContainer& container, QString page) {
    // Stays false for a page that fails the address check, so such a page takes the same path as
    // one that failed to open.
    bool opened = false;
    if (isProviderPageAddress(page)) {
        const OpenExternalUrl open = container.read(openExternalUrlProvider);
        auto opening = open(QUrl(page, QUrl::StrictMode));
        opened = co_await opening;
    }
    // The user may have closed the dialog while the page was opening. The guarded pointer is null
    // once the dialog is destroyed, and `visible` covers one that is closed but still exists. In
    // both cases no toast follows.
    if (!dialog || !dialog->property("visible").toBool()) {
        co_return;
    }
    if (opened) {
        QMetaObject::invokeMethod(dialog.data(), "close");
    } else if (context->stillShown()) {
        context->showErrorToast(context->localizations().subscriptionErrorUnknown());
    }
}

} // namespace

QCoro::Task<void> showSubscriptionRefusal(std::shared_ptr<ActionContext> context,
                                          state::ProviderContainer& container, SubscriptionException error) {
    if (!error.providerPageUrl() || !context) {
        co_return;
    }
    const QString page = *error.providerPageUrl();
    const QString text = subscriptionErrorText(context->localizations(), error.code(), error.boundDevice(),
                                               error.deviceNo());
    // The dialog needs the relay as a property while it is being made, before it can be the
    // relay's parent. Until then the unique pointer owns the relay and frees it if no dialog comes
    // back.
    auto relay = std::make_unique<SubscriptionDialogRelay>();
    QObject* dialog = makeDialog(context->screen(), {AppDialogHost::DialogKind::SubscriptionRefusal,
                                                     {{QStringLiteral("message"), text},
                                                      {QStringLiteral("pageRelay"), QVariant::fromValue(relay.get())}}});
    if (!dialog) {
        co_return;
    }
    QPointer<QObject> guarded(dialog);
    // The parent is set before the release, so the relay has an owner at every moment.
    relay->setParent(dialog);
    // The action lives inside the dialog's own child, so it holds the dialog through a guarded
    // pointer. It shares ownership of the context, which therefore lasts as long as the relay.
    relay.release()->setAction([guarded, context, &container, page] {
        startDetached(openPageFromRefusal(guarded, context, container, page),
                      QStringLiteral("provider page from the refusal dialog"));
    });
    auto running = runDialog(dialog);
    co_await running;
}

QCoro::Task<bool> confirmInsecureSubscription(std::shared_ptr<ActionContext> context) {
    if (!context) {
        co_return false;
    }
    auto running = askDialog(context->screen(), {AppDialogHost::DialogKind::InsecureSubscription, {}});
    const QVariant outcome = co_await running;
    // Only a real boolean true counts as consent; an outcome of any other type, such as an empty
    // one, is a no.
    co_return outcome.typeId() == QMetaType::Bool && outcome.toBool();
}

QCoro::Task<SubscriptionProfile> importSubscriptionWithConsent(std::shared_ptr<ActionContext> context,
                                                               state::ProviderContainer& container, QString address,
                                                               std::function<void()> onAsk) {
    // C++ allows no `co_await` inside a catch block, so the refusal is stored here and the
    // question is asked after the block. Past that point it always holds a value, as the other
    // paths return or throw.
    std::optional<SubscriptionException> insecure;
    {
        const std::shared_ptr<SubscriptionService> service = container.read(subscriptionServiceProvider);
        try {
            auto importing = service->import(address);
            SubscriptionProfile profile = co_await importing;
            co_return profile;
        } catch (const SubscriptionException& e) {
            if (e.code() != subscription_codes::insecureUrl) {
                throw;
            }
            insecure = e;
        }
    }
    // Without a screen to ask on, the caller gets the original refusal, and `onAsk` does not run.
    if (!context || !context->stillShown()) {
        throw *insecure;
    }
    if (onAsk) {
        onAsk();
    }
    auto asking = confirmInsecureSubscription(context);
    const bool agreed = co_await asking;
    if (!agreed) {
        throw *insecure;
    }
    const std::shared_ptr<SubscriptionService> service = container.read(subscriptionServiceProvider);
    // The `true` carries the user's consent. A failure of this second import reaches the caller as
    // it is, not as the stored refusal.
    auto importing = service->import(address, true);
    SubscriptionProfile profile = co_await importing;
    co_return profile;
}

} // namespace tarvel
