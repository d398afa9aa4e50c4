#pragma once

#include "state/provider_container.h"
#include "ui/routing/action_context.h"
#include "vpn_engine/routing_mode.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace tarvel {

/// The one way a screen changes the routing mode: nothing while a change is being applied;
/// otherwise saves, publishes and (when connected) applies `mode`. A failed apply or save becomes
/// an error toast on the calling screen while it is still shown; nothing is thrown.
QCoro::Task<void> changeRoutingMode(std::shared_ptr<ActionContext> context, state::ProviderContainer& container,
                                    RoutingMode mode);

} // namespace tarvel
