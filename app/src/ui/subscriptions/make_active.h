#pragma once

#include "base/serial_queue.h"
#include "state/state.h"
#include "subscription/subscription_profile.h"
#include "ui/subscriptions/subscription_card_actions_context.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace tarvel {

/// Runs the make-active requests one at a time in tap order, for the whole process: two quick
/// taps on different cards would otherwise interleave their disconnects and connects.
extern const state::Provider<std::shared_ptr<SerialQueue>> makeActiveQueueProvider;

/// Makes `profile` the active subscription, queued behind earlier requests. When its turn comes:
/// reads whether a session runs, selects the profile and, only when one ran, disconnects and
/// connects it (with the user's bypass rules, in the current routing mode) and records it as the
/// session's subscription; then the success toast while the view is shown. A failed reconnect
/// ends there (the selection stays, no toast) and fails the call.
QCoro::Task<void> makeSubscriptionActive(std::shared_ptr<SubscriptionActionContext> context,
                                         state::ProviderContainer& container, SubscriptionProfile profile);

} // namespace tarvel
