/*
 * Provides the clipboard writer that pages reach through a provider, and passes on the provider
 * page opener from the subscriptions code.
 */
#include "ui/routes/routes_actions.h"

#include "data/subscriptions/subscription_providers.h"
#include "i18n/app_localizations.h"
#include "ui/routing/action_context.h"
#include "ui/subscriptions/open_provider_page.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

namespace tarvel {

const state::Provider<ClipboardWriter> clipboardWriterProvider{
    "clipboardWriterProvider", [](state::Ref) {
        return ClipboardWriter([](const QString& text) {
            // With no clipboard to be had, the text is dropped without a report to the caller.
            if (QClipboard* clipboard = QGuiApplication::clipboard()) {
                clipboard->setText(text);
            }
        });
    }};

ProviderPageOpener externalProviderPageOpener(state::ProviderContainer& container) {
    return providerPageOpener(container);
}

} // namespace tarvel
