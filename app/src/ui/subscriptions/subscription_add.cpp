/*
 * Adds a subscription from an address that is passed in, entered in a dialog or read from a QR
 * code. The dialog and the scanner only obtain the address; both hand it to importSubscriptionUrl,
 * which fetches, stores and selects in that order and reports a failure once at the end. The flow
 * stops if the view is gone after the dialog, the scan or the fetch.
 */
#include "ui/subscriptions/subscription_add.h"

#include "data/subscriptions/subscription_providers.h"
#include "texts/subscription_error_text.h"
#include "ui/dialogs/app_dialog_host.h"
#include "ui/launch/clipboard_reader.h"
#include "i18n/app_localizations.h"

#include <QJSValue>
#include <QPointer>

namespace tarvel {

QCoro::Task<void> importSubscriptionUrl(std::shared_ptr<SubscriptionActionContext> context,
                                        state::ProviderContainer& container, QString url,
                                        SubscriptionActionSeams seams) {
    seams = completedSeams(container, std::move(seams));
    // The handlers only note what went wrong: co_await is not allowed inside a catch block, and
    // the refusal dialog has to be awaited.
    std::optional<SubscriptionException> refusal;
    bool failed = false;
    try {
        auto importing = seams.importWithConsent(context, url);
        const SubscriptionProfile profile = co_await importing;
        // The last point where leaving the screen cancels the import. Past it the profile is
        // stored and selected even if the view goes away meanwhile.
        if (!context->stillShown()) {
            co_return;
        }
        auto repository = container.read(subscriptionRepositoryProvider);
        auto adding = repository->add(profile);
        co_await adding;
        // Selected only once add has finished, so the selection does not name an id before it is
        // stored. If add throws, the selection stays as it was.
        auto selection = container.notifier(selectedProfileIdProvider);
        auto selecting = selection->set(profile.id);
        co_await selecting;
    } catch (const SubscriptionException& error) {
        refusal = error;
    } catch (...) {
        failed = true;
    }
    if (!context->stillShown()) {
        co_return;
    }
    const AppLocalizations& texts = context->localizations();
    if (refusal) {
        if (refusal->providerPageUrl() && seams.showRefusal) {
            auto showing = seams.showRefusal(context, *refusal);
            co_await showing;
        } else {
            context->showErrorToast(subscriptionErrorText(texts, refusal->code(), refusal->boundDevice(),
                                                          refusal->deviceNo()));
        }
    } else if (failed) {
        context->showErrorToast(texts.subActionFailed());
    }
}

QCoro::Task<void> addSubscriptionDialog(std::shared_ptr<SubscriptionActionContext> context,
                                        state::ProviderContainer& container, SubscriptionActionSeams seams) {
    // The view is the parent, so this object can be destroyed with it while the dialog is awaited;
    // the QPointer is then null and deleteLater is skipped.
    QPointer<SubscriptionPasteSource> paste(
        new SubscriptionPasteSource(container.read(clipboardReaderProvider), context->view()));
    auto asking = askDialog(context->view(), {AppDialogHost::DialogKind::AddSubscription,
                                              {{QStringLiteral("paste"), QVariant::fromValue<QObject*>(paste.data())}}});
    QVariant outcome = co_await asking;
    if (paste) {
        paste->deleteLater();
    }
    // A value coming from QML can arrive wrapped in a QJSValue; it is unwrapped so that toString
    // reads the plain value.
    if (outcome.metaType() == QMetaType::fromType<QJSValue>()) {
        outcome = outcome.value<QJSValue>().toVariant();
    }
    // An unset outcome converts to an empty string, and an answer of only spaces trims to one, so
    // both end here without an import.
    const QString url = outcome.toString().trimmed();
    if (url.isEmpty() || !context->stillShown()) {
        co_return;
    }
    auto importing = importSubscriptionUrl(context, container, url, std::move(seams));
    co_await importing;
}

QCoro::Task<void> scanSubscriptionIntoApp(std::shared_ptr<SubscriptionActionContext> context,
                                          state::ProviderContainer& container, SubscriptionActionSeams seams) {
    // Completed here because scanQr may be empty. The second completion in importSubscriptionUrl
    // finds the members set and keeps them.
    seams = completedSeams(container, std::move(seams));
    auto scanning = seams.scanQr(context);
    const std::optional<QUrl> address = co_await scanning;
    if (!address || !context->stillShown()) {
        co_return;
    }
    auto importing = importSubscriptionUrl(context, container, address->toString(), std::move(seams));
    co_await importing;
}

} // namespace tarvel
