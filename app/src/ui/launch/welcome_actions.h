#pragma once

#include "state/provider_container.h"
#include "subscription/subscription_exception.h"
#include "subscription/subscription_profile.h"
#include "ui/routes/routes_actions.h"

#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarvel {

class ActionContext;

/// Fetches a subscription address for the welcome screen; asks before a plain-http address is
/// fetched and calls `onAsk` just before asking. Stores nothing.
using WelcomeImport = std::function<QCoro::Task<SubscriptionProfile>(std::shared_ptr<ActionContext> context,
                                                                     QString address, std::function<void()> onAsk)>;
/// Shows the refusal dialog of a refusal that names the provider's page; completes when it closes.
using WelcomeRefusalDialog =
    std::function<QCoro::Task<void>(std::shared_ptr<ActionContext> context, SubscriptionException refusal)>;
/// Opens the QR-scan page; the scanned address, none when it was closed without one.
using WelcomeQrScan = std::function<QCoro::Task<std::optional<QUrl>>(std::shared_ptr<ActionContext> context)>;

/// What the welcome screen starts but does not own.
struct WelcomeActions {
    WelcomeImport importSubscription;
    /// Without one, a refusal shows only its text under the field.
    WelcomeRefusalDialog showRefusal;
    /// Without one, the scan does nothing.
    WelcomeQrScan scan;
    /// Without one, the site opens through `openExternalUrlProvider`.
    ProviderPageOpener openProviderPage;
};

/// The welcome screen's actions over `container`, which must outlive them.
[[nodiscard]] WelcomeActions welcomeActionsFor(state::ProviderContainer& container);

} // namespace tarvel
