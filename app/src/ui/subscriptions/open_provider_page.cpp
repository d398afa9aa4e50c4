/*
 * Sends a provider's page to the system browser and reports whether it opened. The address is
 * checked first, the opener is then read from the container and awaited, and a refused address and
 * a failed opening end in the same error toast. providerPageOpener wraps this flow for callers
 * that take no answer.
 */
#include "ui/subscriptions/open_provider_page.h"

#include "data/subscriptions/subscription_providers.h"
#include "i18n/app_localizations.h"
#include "ui/routing/action_context.h"

#include <QUrl>

namespace tarvel {

bool isProviderPageAddress(const QString& page) {
    return isOpenableExternalUrl(QUrl(page, QUrl::StrictMode));
}

QCoro::Task<bool> openProviderPage(std::shared_ptr<ActionContext> context, state::ProviderContainer& container,
                                   QString page) {
    bool opened = false;
    if (isProviderPageAddress(page)) {
        const OpenExternalUrl open = container.read(openExternalUrlProvider);
        auto opening = open(QUrl(page, QUrl::StrictMode));
        opened = co_await opening;
    }
    // The context may be null; a failure then shows only in the returned value.
    if (!opened && context && context->stillShown()) {
        context->showErrorToast(context->localizations().subscriptionErrorUnknown());
    }
    co_return opened;
}

ProviderPageOpener providerPageOpener(state::ProviderContainer& container) {
    // Captured by reference: the container must outlive the returned function and the tasks it
    // starts.
    return [&container](std::shared_ptr<ActionContext> context, QString page) -> QCoro::Task<void> {
        auto opening = openProviderPage(std::move(context), container, std::move(page));
        co_await opening;
    };
}

} // namespace tarvel
