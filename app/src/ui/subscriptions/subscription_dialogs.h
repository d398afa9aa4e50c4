#pragma once

#include "state/provider_container.h"
#include "subscription/subscription_exception.h"
#include "subscription/subscription_profile.h"

#include <QQuickItem>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tarvel {

class ActionContext;
class AppLocalizations;

/// The catalogue of the application's language (`localeProvider`), English until it has loaded.
[[nodiscard]] const AppLocalizations& currentLocalizations(state::ProviderContainer& container);

/// The context of an action started from `view`, in the application's language.
[[nodiscard]] std::shared_ptr<ActionContext> subscriptionActionContext(QQuickItem* view,
                                                                      state::ProviderContainer& container);

/// For a refusal that names the provider's page: the refusal dialog with the
/// refusal's text, "Open my account" (closes the dialog once the page opened; else an error toast
/// and the dialog stays) and "OK". Completes when the dialog closes; at once without a page or
/// without a screen to show it on.
QCoro::Task<void> showSubscriptionRefusal(std::shared_ptr<ActionContext> context,
                                          state::ProviderContainer& container, SubscriptionException error);

/// Asks before a plain-http address is fetched (the insecure-address dialog). True only when
/// the user chose "Continue anyway"; a dismissal, or no screen to ask on, is a no.
QCoro::Task<bool> confirmInsecureSubscription(std::shared_ptr<ActionContext> context);

/// The one import that asks before fetching an unprotected http address: imports `address`;
/// a "sub_insecure_url" refusal asks (after `onAsk`, when given) while the screen is still shown
/// and, after an agreement, imports once more with consent. Every other failure, a refused
/// consent and a screen gone meanwhile fail with the first failure. Stores nothing.
QCoro::Task<SubscriptionProfile> importSubscriptionWithConsent(std::shared_ptr<ActionContext> context,
                                                               state::ProviderContainer& container, QString address,
                                                               std::function<void()> onAsk = {});

} // namespace tarvel
