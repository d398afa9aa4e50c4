#include "ui/routes/routes_actions.h"

#include "data/subscription_providers.h"
#include "i18n/app_localizations.h"
#include "ui/routing/action_context.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

namespace tarvel {

const state::Provider<ClipboardWriter> clipboardWriterProvider{
    "clipboardWriterProvider", [](state::Ref) {
        return ClipboardWriter([](const QString& text) {
            if (QClipboard* clipboard = QGuiApplication::clipboard()) {
                clipboard->setText(text);
            }
        });
    }};

ProviderPageOpener externalProviderPageOpener(state::ProviderContainer& container) {
    return [&container](std::shared_ptr<ActionContext> context, QString page) -> QCoro::Task<void> {
        const OpenExternalUrl open = container.read(openExternalUrlProvider);
        auto opening = open(QUrl(page));
        const bool opened = co_await opening;
        if (!opened && context->stillShown()) {
            context->showErrorToast(context->localizations().subscriptionErrorUnknown());
        }
    };
}

} // namespace tarvel
