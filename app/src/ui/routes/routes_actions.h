#pragma once

#include "state/provider.h"
#include "state/provider_container.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tarvel {

class ActionContext;

/// Puts text on the system clipboard.
using ClipboardWriter = std::function<void(const QString& text)>;
/// The system clipboard; tests give a recording one.
extern const state::Provider<ClipboardWriter> clipboardWriterProvider;

/// A connect the user started, through the protection flow.
using ConnectFlow = std::function<QCoro::Task<void>(std::shared_ptr<ActionContext> context)>;
/// Opens a subscription's provider page in the browser.
using ProviderPageOpener = std::function<QCoro::Task<void>(std::shared_ptr<ActionContext> context, QString page)>;

/// What the routes pages start but do not own.
struct RoutesActions {
    /// Without one, "Connect" does nothing.
    ConnectFlow connect;
    /// Without one, the pages open the address through `openExternalUrlProvider`.
    ProviderPageOpener openProviderPage;
};

/// Opens the page through `openExternalUrlProvider`; when it was not opened and the screen is
/// still shown, the error toast "Something went wrong".
[[nodiscard]] ProviderPageOpener externalProviderPageOpener(state::ProviderContainer& container);

} // namespace tarvel
