#pragma once

#include "state/provider.h"
#include "state/ref.h"

namespace tarvel {

struct SubscriptionProfile;

/// Whether the running session fails because of `profile`'s stored refusal: the session's
/// failure is that refusal, the engine is connected and the session runs on this very
/// subscription. Watches the failure, then the connection, then the connected subscription, each
/// only when the answer still depends on it.
[[nodiscard]] bool refusalNamesSession(const state::Ref& ref, const SubscriptionProfile& profile);

/// `refusalNamesSession` of the active subscription; false without one.
extern const state::Provider<bool> activeRefusalNamesSessionProvider;

} // namespace tarvel
