#pragma once

#include "state/state.h"
#include "subscription/subscription_profile.h"
#include "ui/subscriptions/subscription_card_actions_context.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace tarvel {

/// Fetches the card's subscription again while its id is in `subscriptionRefreshingProvider`
/// (taken out again on every path); then, while the view is shown, "Subscription updated", the
/// refusal's text, or "Something went wrong" (nothing when the subscription was removed or
/// re-pointed meanwhile). Does nothing while that card's refresh runs.
QCoro::Task<void> refreshSubscriptionCard(std::shared_ptr<SubscriptionActionContext> context,
                                          state::ProviderContainer& container, SubscriptionProfile profile);

/// Puts the subscription's address on the clipboard, then "Link copied" while the view is shown.
QCoro::Task<void> copySubscriptionLink(std::shared_ptr<SubscriptionActionContext> context,
                                       state::ProviderContainer& container, SubscriptionProfile profile);

/// Asks before removing the subscription; only "Remove" removes it (the selection and a running
/// session stay as they are), then "Subscription removed" while the view is shown.
QCoro::Task<void> confirmSubscriptionRemove(std::shared_ptr<SubscriptionActionContext> context,
                                            state::ProviderContainer& container, SubscriptionProfile profile);

/// The tap on a card's body: the active card opens its servers; another asks its radio for the
/// user's eye and says why nothing opened.
void tapSubscriptionCard(const std::shared_ptr<SubscriptionActionContext>& context, state::ProviderContainer& container,
                         const SubscriptionProfile& profile, bool active, const SubscriptionActionSeams& seams);

} // namespace tarvel
